// Measures what key tests against a provider that stalls cost the rest of the
// host: in the real window, the page keeps a key whose provider is a stand-in
// on the loopback address that accepts connections and never answers, starts
// many tests of it at once, and meanwhile types into a terminal session (the
// program is `cat`, so each key comes back as the terminal's echo). Each key's
// echo is timed from the page's write to the output event that carries it,
// first with no test under way and then with all of them waiting. With a
// second build (the baseline), both run in turn in the same run. A report,
// not a test: it prints figures and asserts nothing.
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';

import { repositoryRoot, startApp } from '../../tests/e2e/lib/app.mjs';
import { waitFor } from '../../tests/e2e/lib/processes.mjs';

const KEY_TESTS = Number(process.env.BENCH_KEY_TESTS ?? 100);
const KEYS_TYPED = 20;
const PAUSE_BETWEEN_KEYS_MS = 100;
// Each test gives up after 10 s; the slowest host runs them 8 at a time.
const ALL_ANSWERED_TIMEOUT_MS = (Math.ceil(KEY_TESTS / 8) + 2) * 10_000 + 60_000;

const BRIDGE = 'window.__ORVEL_HOST_BRIDGE__';

/** A provider that accepts every connection and never answers. */
async function startStalledProvider() {
  const sockets = new Set();
  let accepted = 0;
  const server = createServer((socket) => {
    accepted += 1;
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((done) => server.listen({ host: '127.0.0.1', port: 0, backlog: 1024 }, done));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    accepted: () => accepted,
    close() {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

// Runs in the page: a key for the stalled provider and a terminal session
// running `cat`, whose output the page collects.
const SET_UP_IN_PAGE = `
  const [baseUrl] = args;
  const bridge = ${BRIDGE};
  const key = await bridge.invoke('vault_create', {
    label: 'Stalled provider', provider: 'openai-compatible', baseUrl, key: 'sk-bench-0123456789',
  });
  const sessionId = await bridge.invoke('pty_spawn', { command: 'cat', args: [] });
  const bench = { keyId: key.id, sessionId, received: 0, waiters: [] };
  window.keyBench = bench;
  await bridge.listen('pty:data:' + sessionId, (event) => {
    bench.received += event.payload.length;
    for (const waiter of bench.waiters.splice(0)) waiter();
  });
  await bridge.invoke('pty_ack', { sessionId, bytes: 0 });
  return key.id;
`;

// Runs in the page as a plain script whose loop is not awaited (a
// baseline's echo can take minutes): types one letter at a time, waits for its echo, pauses, and
// keeps each latency in window.keyBench[label].
const TYPE_IN_PAGE = `
  const [label, count, pause] = arguments;
  const bridge = ${BRIDGE};
  const bench = window.keyBench;
  const run = { latencies: [], done: false, testsAnsweredAtEnd: null };
  bench[label] = run;
  (async () => {
    for (let index = 0; index < count; index += 1) {
      const before = bench.received;
      const echoed = new Promise((resolve) => {
        const check = () => (bench.received > before ? resolve() : bench.waiters.push(check));
        check();
      });
      const start = performance.now();
      bridge.invoke('pty_write', { sessionId: bench.sessionId, data: 'k' }).catch(() => {});
      await echoed;
      run.latencies.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, pause));
    }
    run.testsAnsweredAtEnd = bench.tests?.answered ?? null;
    run.done = true;
  })();
`;

// Runs in the page as a plain script: starts the key tests without awaiting them and counts
// their answers by text.
const START_TESTS_IN_PAGE = `
  const [count] = arguments;
  const bridge = ${BRIDGE};
  const bench = window.keyBench;
  const tests = { answered: 0, texts: {}, started: performance.now(), lastAnswer: null };
  bench.tests = tests;
  for (let index = 0; index < count; index += 1) {
    bridge
      .invoke('vault_test', { id: bench.keyId })
      .then((result) => (result.ok ? 'ok' : result.error), (error) => String(error))
      .then((text) => {
        tests.answered += 1;
        tests.texts[text] = (tests.texts[text] ?? 0) + 1;
        tests.lastAnswer = performance.now();
      });
  }
`;

async function typeKeys(app, label) {
  await app.session.execute(TYPE_IN_PAGE, label, KEYS_TYPED, PAUSE_BETWEEN_KEYS_MS);
  return waitFor(
    () =>
      app.session.execute(
        `const run = window.keyBench[${JSON.stringify(label)}]; return run.done ? run : null;`,
      ),
    {
      what: `the echoes (${label})`,
      timeout: ALL_ANSWERED_TIMEOUT_MS,
      interval: 250,
    },
  );
}

/** One build's run. */
async function measure(binary, provider) {
  const app = await startApp({ binary, env: { ORVEL_LOG: 'error' } });
  try {
    await app.session.evaluate(SET_UP_IN_PAGE, provider.baseUrl);
    const idle = await typeKeys(app, 'idle');
    const acceptedBefore = provider.accepted();
    await app.session.execute(START_TESTS_IN_PAGE, KEY_TESTS);
    const loaded = await typeKeys(app, 'loaded');
    const tests = await waitFor(
      () =>
        app.session.execute(
          `const tests = window.keyBench.tests; return tests.answered === ${KEY_TESTS} ? tests : null;`,
        ),
      {
        what: 'every key test to answer',
        timeout: ALL_ANSWERED_TIMEOUT_MS,
        interval: 500,
      },
    );
    return {
      idle: idle.latencies,
      loaded: loaded.latencies,
      testsAnsweredWhileTyping: loaded.testsAnsweredAtEnd,
      connections: provider.accepted() - acceptedBefore,
      allAnsweredSeconds: (tests.lastAnswer - tests.started) / 1000,
      texts: tests.texts,
    };
  } finally {
    await app.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const ms = (value) => `${value < 100 ? value.toFixed(1) : value.toFixed(0)} ms`;

function row(label, current, baseline) {
  console.log(
    `${label.padEnd(44)}${String(current).padStart(18)}${String(baseline ?? '').padStart(18)}`,
  );
}

const builds = [
  process.env.ORVEL_BUILD_DIR ?? 'build',
  process.env.ORVEL_BASELINE_BUILD_DIR,
].filter(Boolean);
const provider = await startStalledProvider();
try {
  const results = [];
  for (const build of builds) {
    results.push(
      await measure(join(resolve(repositoryRoot, build), 'host', 'orvel-ai-desktop'), provider),
    );
  }
  const [current, baseline] = results;
  console.log(
    `${KEY_TESTS} key tests against a provider that never answers; ${KEYS_TYPED} keys typed, ${PAUSE_BETWEEN_KEYS_MS} ms apart`,
  );
  console.log(`builds: ${builds.join(' vs baseline ')}`);
  row('', 'this build', baseline ? 'baseline' : '');
  const figure = (pick) => [pick(current), baseline && pick(baseline)];
  row('echo, no test under way: median', ...figure((result) => ms(median(result.idle))));
  row('echo, no test under way: slowest', ...figure((result) => ms(max(result.idle))));
  row('echo, tests under way: first key', ...figure((result) => ms(result.loaded[0])));
  row('echo, tests under way: median', ...figure((result) => ms(median(result.loaded))));
  row('echo, tests under way: slowest', ...figure((result) => ms(max(result.loaded))));
  row(
    'tests answered while the keys were typed',
    ...figure((result) => result.testsAnsweredWhileTyping),
  );
  row('connections the provider accepted', ...figure((result) => result.connections));
  row(
    'until every test had answered',
    ...figure((result) => `${result.allAnsweredSeconds.toFixed(1)} s`),
  );
  for (const [label, result] of [
    ['this build', current],
    ['baseline', baseline],
  ]) {
    if (!result) continue;
    console.log(`answers (${label}): ${JSON.stringify(result.texts)}`);
    console.log(`echoes while the tests waited (${label}): ${result.loaded.map(ms).join(', ')}`);
  }
} finally {
  provider.close();
}
