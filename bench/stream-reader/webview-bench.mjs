// Measures the run stream reader inside the real app's web view (driven by
// WebKitWebDriver, as the end-to-end tests drive it), beside the same reader
// under Node. A report, not a test: it prints medians and asserts nothing.
import { readdirSync, readFileSync } from "node:fs";
import { once } from "node:events";
import { createServer } from "node:http";

import { startApp } from "../../tests/e2e/lib/app.mjs";
import { formatRate, median, SCENARIOS, serveStream } from "./node-bench.mjs";

const EVENTS = Number(process.env.BENCH_EVENTS ?? 1_000_000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const APP_ORIGIN = "orvel://localhost";

const bench = await import(
  new URL(".build/bench-entry.es.js", import.meta.url).href
);
const pageBundle = readFileSync(
  new URL(".build/bench-entry.iife.js", import.meta.url),
  "utf8",
);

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

// The service reads a run's lines from its database this many at a time and
// sends each read as one event of the batched form.
const LINES_PER_BATCH = 2000;

/**
 * The bench's lines in the batched form the service sends to a reader that
 * asks for it: one event per read of consecutive lines, its id the last seq.
 */
function buildBatchStream(events) {
  const parts = [];
  for (let first = 1; first <= events; first += LINES_PER_BATCH) {
    const last = Math.min(events, first + LINES_PER_BATCH - 1);
    const lines = [];
    for (let seq = first; seq <= last; seq += 1)
      lines.push(`line ${seq} of output`);
    parts.push(
      `event: output-batch\nid: ${last}\ndata: ${JSON.stringify({ seq: first, lines, stderr: [] })}\n\n`,
    );
  }
  return new TextEncoder().encode(parts.join(""));
}

/**
 * The service's two routes the run stream's worker asks for, on the address
 * the UI build points at: the stream (the bench's events, then the run's end),
 * in the batched form when the worker asks for it as the service would send
 * it, and the run's record, which says the run is over.
 */
function serveRunForWorker(lineBytes, batchBytes) {
  const cors = {
    "Access-Control-Allow-Origin": APP_ORIGIN,
    "Access-Control-Allow-Credentials": "true",
    "Access-Control-Allow-Headers": "Accept, Last-Event-ID",
  };
  const end = Buffer.from(
    'event: finished\ndata: {"status":"finished","exit_code":0}\n\n',
  );
  const server = createServer((request, response) => {
    if (request.method === "OPTIONS") {
      response.writeHead(204, cors).end();
      return;
    }
    if (request.url === "/v1/pack-runs/bench") {
      response.writeHead(200, { "Content-Type": "application/json", ...cors });
      response.end(
        JSON.stringify({
          id: "bench",
          pack_id: "bench",
          license_id: "bench",
          status: "finished",
        }),
      );
      return;
    }
    response.writeHead(200, { "Content-Type": "text/event-stream", ...cors });
    const batched =
      new URL(request.url, "http://127.0.0.1").searchParams.get("form") ===
      "batch";
    const bytes = batched ? batchBytes : lineBytes;
    console.error(
      `  (the worker asked for the ${batched ? "batched form" : "line events"}: ${(bytes.length / 1048576).toFixed(1)} MiB)`,
    );
    let offset = 0;
    const writeMore = () => {
      while (offset < bytes.length) {
        const chunk = bytes.subarray(offset, offset + 64 * 1024);
        offset += chunk.length;
        if (!response.write(chunk)) {
          response.once("drain", writeMore);
          return;
        }
      }
      response.end(end);
    };
    writeMore();
  });
  server.listen(8000, "127.0.0.1");
  return server;
}

/** The UI build the app was built with, as its build directory's configuration names it. */
function uiDist() {
  if (process.env.ORVEL_UI_DIST !== undefined) return process.env.ORVEL_UI_DIST;
  const build = process.env.ORVEL_BUILD_DIR ?? "build";
  try {
    const cache = readFileSync(`${build}/CMakeCache.txt`, "utf8");
    const configured = /^ORVEL_UI_DIST:[A-Z]+=(.+)$/m.exec(cache)?.[1];
    if (configured !== undefined && configured !== "") return configured;
  } catch {
    // No configuration to read: the default UI build is the one.
  }
  return new URL("../../ui/dist", import.meta.url).pathname;
}

/** The run stream's worker as the UI build ships it, by its address in the app. */
function workerAddress() {
  const dist = uiDist();
  const name = readdirSync(`${dist}/assets`).find((file) =>
    /^run-stream\.worker-.*\.js$/.test(file),
  );
  if (name === undefined)
    throw new Error(`no run stream worker in ${dist}/assets`);
  return `/assets/${name}`;
}

/**
 * The path the run dialog takes: the worker reads the stream over loopback,
 * and the page takes one update per animation frame, as the dialog does.
 */
async function workerRates(app) {
  // One driver request per run: a run of a million events on a busy machine
  // may outlast the driver's own time limit for one request.
  const once = () =>
    app.session.evaluate(
      `const [address, events] = args;
       return await new Promise((resolve, reject) => {
         const worker = new Worker(address, { type: 'module' });
         let lines = 0;
         const started = performance.now();
         worker.onerror = (event) => reject(new Error(event.message));
         worker.onmessage = ({ data }) => {
           lines += data.lines?.count ?? 0;
           if (data.events.some((event) => event.type === 'ended')) {
             const seconds = (performance.now() - started) / 1000;
             worker.terminate();
             if (lines !== events) reject(new Error(lines + ' lines of ' + events));
             else resolve(events / seconds);
             return;
           }
           requestAnimationFrame(() => worker.postMessage({ type: 'drawn' }));
         };
         worker.postMessage({ type: 'watch', runId: 'bench' });
       });`,
      workerAddress(),
      EVENTS,
    );
  await once();
  const rates = [];
  for (let run = 0; run < RUNS; run += 1) rates.push(await once());
  return rates;
}

async function main() {
  const bytes = bench.buildStream(EVENTS);
  const server = serveStream(bytes, 64 * 1024, {
    "Access-Control-Allow-Origin": APP_ORIGIN,
    "Access-Control-Allow-Credentials": "true",
    "Access-Control-Allow-Headers": "Accept",
  });
  await once(server, "listening");
  const url = `http://127.0.0.1:${server.address().port}/stream`;
  const app = await startApp();
  try {
    await app.session.setTimeouts({ script: 600000 });
    await app.session.execute(
      `${pageBundle}; window.OrvelStreamBench = OrvelStreamBench; return true;`,
    );
    const engine = await app.session.execute("return navigator.userAgent");
    console.log(
      `${EVENTS} output events, ${(bytes.length / 1048576).toFixed(1)} MiB; median of ${RUNS} runs after one warm-up`,
    );
    console.log(`web view: ${engine}`);
    console.log(`Node: ${process.version}`);
    console.log("");
    console.log(
      "| scenario | web view median events/s | web view min-max | Node median events/s | Node min-max |",
    );
    console.log("|---|---|---|---|---|");
    // The baseline build's pass measures only its worker: the other rows run
    // this tree's reader whichever app hosts it.
    const scenarios = process.env.BENCH_WORKER_ONLY === "1" ? [] : SCENARIOS;
    for (const scenario of scenarios) {
      const inPage = await pageRates(app, scenario, url);
      const inNode = await nodeRates(scenario, bytes, url);
      const range = (rates) =>
        `${formatRate(Math.min(...rates))}-${formatRate(Math.max(...rates))}`;
      console.log(
        `| ${scenario.name} | ${formatRate(median(inPage))} | ${range(inPage)} | ${formatRate(median(inNode))} | ${range(inNode)} |`,
      );
    }
    const runServer = serveRunForWorker(bytes, buildBatchStream(EVENTS));
    await once(runServer, "listening");
    try {
      const inWorker = await workerRates(app);
      const range = `${formatRate(Math.min(...inWorker))}-${formatRate(Math.max(...inWorker))}`;
      console.log(
        `| loopback HTTP through the run stream's worker, one update per frame | ${formatRate(median(inWorker))} | ${range} | | |`,
      );
    } finally {
      runServer.close();
    }
    console.log("");
    console.log(
      "anchor: a widely used Node HTTP client's SSE parser, one chunk: 0.48 M events/s",
    );
  } finally {
    await app.stop();
    server.close();
  }
}

await main();
