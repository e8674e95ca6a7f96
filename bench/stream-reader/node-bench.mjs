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

export const SCENARIOS = [
  { name: 'memory, one chunk', kind: 'memory', chunkBytes: 0 },
  { name: 'memory, 64 KiB chunks', kind: 'memory', chunkBytes: 64 * 1024 },
  { name: 'loopback HTTP', kind: 'http' },
  { name: 'loopback HTTP, body read only, no reader', kind: 'http-body' },
];

export const formatRate = (rate) => `${(rate / 1e6).toFixed(2)} M`;

async function main() {
  const bytes = bench.buildStream(EVENTS);
  const server = serveStream(bytes, 64 * 1024);
  await once(server, 'listening');
  const url = `http://127.0.0.1:${server.address().port}/stream`;
  console.log(
    `Node ${process.version}: ${EVENTS} output events, ${(bytes.length / 1048576).toFixed(1)} MiB; median of ${RUNS} runs after one warm-up`,
  );
  console.log('| scenario | median events/s | min-max |');
  console.log('|---|---|---|');
  for (const scenario of SCENARIOS) {
    await bench.measureScenario(scenario, bytes, url, EVENTS);
    const rates = [];
    for (let run = 0; run < RUNS; run += 1) {
      rates.push(await bench.measureScenario(scenario, bytes, url, EVENTS));
    }
    const range = `${formatRate(Math.min(...rates))}-${formatRate(Math.max(...rates))}`;
    console.log(`| ${scenario.name} | ${formatRate(median(rates))} | ${range} |`);
  }
  console.log("anchor: a widely used Node HTTP client's SSE parser, one chunk: 0.48 M events/s");
  server.close();
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
