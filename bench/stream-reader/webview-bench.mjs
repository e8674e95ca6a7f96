// Measures the run stream reader inside the real app's web view (driven by
// WebKitWebDriver, as the end-to-end tests drive it), beside the same reader
// under Node. A report, not a test: it prints medians and asserts nothing.
import { readFileSync } from 'node:fs';
import { once } from 'node:events';

import { startApp } from '../../tests/e2e/lib/app.mjs';
import { formatRate, median, SCENARIOS, serveStream } from './node-bench.mjs';

const EVENTS = Number(process.env.BENCH_EVENTS ?? 1_000_000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const APP_ORIGIN = 'orvel://localhost';

const bench = await import(new URL('.build/bench-entry.es.js', import.meta.url).href);
const pageBundle = readFileSync(new URL('.build/bench-entry.iife.js', import.meta.url), 'utf8');

async function nodeRates(scenario, bytes, url) {
  const measure = () => bench.measureScenario(scenario, bytes, url, EVENTS);
  await measure();
  const rates = [];
  for (let run = 0; run < RUNS; run += 1) rates.push(await measure());
  return rates;
}

async function pageRates(app, scenario, url) {
  return app.session.evaluate(
    `const [scenario, url, events, runs] = args;
     const bench = window.OrvelStreamBench;
     window.benchBytes ??= bench.buildStream(events);
     const measure = () => bench.measureScenario(scenario, window.benchBytes, url, events);
     await measure();
     const rates = [];
     for (let run = 0; run < runs; run += 1) rates.push(await measure());
     return rates;`,
    scenario,
    url,
    EVENTS,
    RUNS,
  );
}

async function main() {
  const bytes = bench.buildStream(EVENTS);
  const server = serveStream(bytes, 64 * 1024, {
    'Access-Control-Allow-Origin': APP_ORIGIN,
    'Access-Control-Allow-Credentials': 'true',
    'Access-Control-Allow-Headers': 'Accept',
  });
  await once(server, 'listening');
  const url = `http://127.0.0.1:${server.address().port}/stream`;
  const app = await startApp();
  try {
    await app.session.setTimeouts({ script: 600000 });
    await app.session.execute(
      `${pageBundle}; window.OrvelStreamBench = OrvelStreamBench; return true;`,
    );
    const engine = await app.session.execute('return navigator.userAgent');
    console.log(
      `${EVENTS} output events, ${(bytes.length / 1048576).toFixed(1)} MiB; median of ${RUNS} runs after one warm-up`,
    );
    console.log(`web view: ${engine}`);
    console.log(`Node: ${process.version}`);
    console.log('');
    console.log(
      '| scenario | web view median events/s | web view min-max | Node median events/s | Node min-max |',
    );
    console.log('|---|---|---|---|---|');
    for (const scenario of SCENARIOS) {
      const inPage = await pageRates(app, scenario, url);
      const inNode = await nodeRates(scenario, bytes, url);
      const range = (rates) =>
        `${formatRate(Math.min(...rates))}-${formatRate(Math.max(...rates))}`;
      console.log(
        `| ${scenario.name} | ${formatRate(median(inPage))} | ${range(inPage)} | ${formatRate(median(inNode))} | ${range(inNode)} |`,
      );
    }
    console.log('');
    console.log("anchor: a widely used Node HTTP client's SSE parser, one chunk: 0.48 M events/s");
  } finally {
    await app.stop();
    server.close();
  }
}

await main();
