// Measures the run stream reader under Node: one chunk, 64 KiB chunks, and
// over loopback HTTP. Prints medians over several runs; a report, not a test.
import { once } from 'node:events';
import { createServer } from 'node:http';

const EVENTS = Number(process.env.BENCH_EVENTS ?? 1_000_000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

const bench = await import(new URL('.build/bench-entry.es.js', import.meta.url).href);

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function serveStream(bytes, chunkBytes, headers = {}) {
  const server = createServer((request, response) => {
    if (request.method === 'OPTIONS') {
      response.writeHead(204, headers).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/event-stream', ...headers });
    let offset = 0;
    const writeMore = () => {
      while (offset < bytes.length) {
        const chunk = bytes.subarray(offset, offset + chunkBytes);
        offset += chunkBytes;
        if (!response.write(chunk)) {
          response.once('drain', writeMore);
          return;
        }
      }
      response.end();
    };
    writeMore();
  });
  server.listen(0, '127.0.0.1');
  return server;
}

async function main() {
  const bytes = bench.buildStream(EVENTS);
  const server = serveStream(bytes, 64 * 1024);
  await once(server, 'listening');
  const url = `http://127.0.0.1:${server.address().port}/stream`;
  const scenarios = [
    ['memory, one chunk', () => bench.measureMemory(bytes, 0)],
    ['memory, 64 KiB chunks', () => bench.measureMemory(bytes, 64 * 1024)],
    ['loopback HTTP', () => bench.measureHttp(url)],
  ];
  console.log(`Node ${process.version}: ${EVENTS} output events, ${(bytes.length / 1048576).toFixed(1)} MiB, median of ${RUNS} runs (after one warm-up)`);
  console.log('scenario                 | median events/s | min      | max');
  for (const [name, measure] of scenarios) {
    await measure();
    const rates = [];
    for (let run = 0; run < RUNS; run += 1) rates.push((await measure()).eventsPerSecond);
    const format = (rate) => `${(rate / 1e6).toFixed(2)} M`.padEnd(8);
    console.log(`${name.padEnd(24)} | ${format(median(rates)).padEnd(15)} | ${format(Math.min(...rates))} | ${format(Math.max(...rates))}`);
  }
  console.log('anchor: a widely used Node HTTP client\'s SSE parser, one chunk: 0.48 M events/s');
  server.close();
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
