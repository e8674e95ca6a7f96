// Measures the command bridge from the page in the real window: the round
// trip of a trivial call, throughput with many calls in flight, the rate of
// host-to-page events, and whether slow calls hold up the window. Prints the
// median of each figure over several runs, each in a freshly started app.
// Given several builds (BENCH_BRIDGE_BUILDS="label=binary,label=binary"), it
// runs them in turn, round after round, so each sees the same machine load,
// and prints them side by side.
//
// The page's clock has a resolution of one millisecond, too coarse for one
// round trip; the trivial call therefore returns the host's microsecond clock,
// read on the worker that runs it, and the gaps between sequential calls are
// their round trips.
import { appBinary, startApp } from '../../tests/e2e/lib/app.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const SEQUENTIAL_CALLS = 10_000;
const PIPELINED_CALLS = 20_000;
const IN_FLIGHT = 100;
const EVENTS = 100_000;
// A mainstream Chromium-based desktop framework, measured by others; it is
// not run here.
const PEER_ROUND_TRIP = '0.13–0.56 ms';

const BRIDGE = 'window.__ORVEL_HOST_BRIDGE__';

const BUILDS = (process.env.BENCH_BRIDGE_BUILDS ?? `this build=${appBinary}`)
  .split(',')
  .map((entry) => {
    const [label, binary] = entry.split('=');
    return { label, binary };
  });

async function measureOnce(binary) {
  const app = await startApp({ binary, env: { ORVEL_LOG: 'error' } });
  try {
    // Warm up: the first calls pay for thread start and code paths.
    await app.session.evaluate(`for (let i = 0; i < 500; i++) await ${BRIDGE}.invoke('benchmark_now', {});`);

    const gaps = await app.session.evaluate(`
      const stamps = [];
      for (let i = 0; i <= ${SEQUENTIAL_CALLS}; i++) stamps.push(await ${BRIDGE}.invoke('benchmark_now', {}));
      const gaps = [];
      for (let i = 1; i < stamps.length; i++) gaps.push(stamps[i] - stamps[i - 1]);
      return gaps.sort((a, b) => a - b);`);
    const percentile = (share) => gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * share))] / 1000;

    // Means over many calls, which the page's clock can time: a trivial
    // command, and a call the host refuses on the main thread without any
    // worker (the difference is the cost of the hop to a worker and back).
    const means = await app.session.evaluate(`
      const mean = async (command) => {
        const start = performance.now();
        for (let i = 0; i < ${SEQUENTIAL_CALLS}; i++) {
          try { await ${BRIDGE}.invoke(command, {}); } catch { /* the refusal is the answer */ }
        }
        return (performance.now() - start) / ${SEQUENTIAL_CALLS};
      };
      return { command: await mean('get_runtime_status'), refused: await mean('no_such_command') };`);

    const throughput = await app.session.evaluate(`
      let next = 0;
      const lane = async () => { while (next++ < ${PIPELINED_CALLS}) await ${BRIDGE}.invoke('get_runtime_status', {}); };
      const start = performance.now();
      await Promise.all(Array.from({ length: ${IN_FLIGHT} }, lane));
      return ${PIPELINED_CALLS} / ((performance.now() - start) / 1000);`);

    const eventRate = await app.session.evaluate(`
      let received = 0;
      let finished;
      const all = new Promise((resolve) => { finished = resolve; });
      const stop = await ${BRIDGE}.listen('bench:tick', () => { if (++received === ${EVENTS}) finished(); });
      const start = performance.now();
      await ${BRIDGE}.invoke('benchmark_emit_events', { event: 'bench:tick', count: ${EVENTS} });
      await all;
      const seconds = (performance.now() - start) / 1000;
      await stop();
      return ${EVENTS} / seconds;`);

    // Four calls hold four workers for two seconds; the page keeps drawing
    // and its other calls keep being answered meanwhile.
    const whileSlow = await app.session.evaluate(`
      const slow = Array.from({ length: 4 }, () => ${BRIDGE}.invoke('benchmark_sleep', { milliseconds: 2000 }));
      let frames = 0;
      let drawing = true;
      let last = performance.now();
      let largestGap = 0;
      const frame = (now) => {
        frames++;
        largestGap = Math.max(largestGap, now - last);
        last = now;
        if (drawing) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const start = performance.now();
      let calls = 0;
      while (performance.now() - start < 1900) { await ${BRIDGE}.invoke('get_runtime_status', {}); calls++; }
      const elapsed = (performance.now() - start) / 1000;
      drawing = false;
      await Promise.all(slow);
      return { framesPerSecond: frames / elapsed, largestGap, callsPerSecond: calls / elapsed };`);

    return {
      p50: percentile(0.5),
      p99: percentile(0.99),
      meanCommand: means.command,
      meanRefused: means.refused,
      throughput,
      eventRate,
      framesWhileSlow: whileSlow.framesPerSecond,
      largestGapWhileSlow: whileSlow.largestGap,
      callsWhileSlow: whileSlow.callsPerSecond,
    };
  } finally {
    await app.stop();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const runs = BUILDS.map(() => []);
for (let round = 0; round < RUNS; round++) {
  for (const [index, build] of BUILDS.entries()) runs[index].push(await measureOnce(build.binary));
}
const figure = (index, key) => median(runs[index].map((run) => run[key]));

const rows = [
  ['Round trip, trivial call, p50', (i) => `${figure(i, 'p50').toFixed(3)} ms`, PEER_ROUND_TRIP],
  ['Round trip, trivial call, p99', (i) => `${figure(i, 'p99').toFixed(3)} ms`, ''],
  ['Round trip, trivial call, mean', (i) => `${figure(i, 'meanCommand').toFixed(3)} ms`, ''],
  ['Round trip, refused on the main thread, mean', (i) => `${figure(i, 'meanRefused').toFixed(3)} ms`, ''],
  [`Throughput, ${IN_FLIGHT} calls in flight`, (i) => `${Math.round(figure(i, 'throughput'))} calls/s`, ''],
  [`Host-to-page events (${EVENTS} small events)`, (i) => `${Math.round(figure(i, 'eventRate'))} events/s`, ''],
  ['Frames drawn while 4 calls sleep 2 s', (i) => `${figure(i, 'framesWhileSlow').toFixed(1)} /s`, ''],
  ['Largest frame gap meanwhile', (i) => `${figure(i, 'largestGapWhileSlow').toFixed(1)} ms`, ''],
  ['Trivial calls answered meanwhile', (i) => `${Math.round(figure(i, 'callsWhileSlow'))} /s`, ''],
];
console.log(`Command bridge, median of ${RUNS} runs (${SEQUENTIAL_CALLS} sequential calls each)`);
const header = ['Measure'.padEnd(44), ...BUILDS.map((build) => build.label.padEnd(18)), 'Peer framework'];
console.log(header.join(' '));
for (const [name, ours, peer] of rows) {
  console.log([name.padEnd(44), ...BUILDS.map((_, index) => ours(index).padEnd(18)), peer].join(' '));
}
