// Measures the terminal end to end in the real window: a shell in the
// terminal view runs `cat` of a large text file, and the time runs from the
// Enter key to the frame that shows the marker printed after it. Every byte
// goes the whole way: pty, host thread, event hub, page, widget, and the
// acknowledgements back. The host's and the web process's memory are sampled
// meanwhile. With a second build (the baseline), both run in turn on the same
// file, and the widget's own headless parse rate is measured in between, so
// every figure has its baseline and its ceiling from the same run. A report,
// not a test: it prints figures and asserts nothing.
import {
  closeSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeSync,
} from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { repositoryRoot, startApp } from '../../tests/e2e/lib/app.mjs';
import { waitFor } from '../../tests/e2e/lib/processes.mjs';
import { signIn, startLocalService } from '../../tests/e2e/lib/service.mjs';
import { headlessParseSeconds } from './headless.mjs';

const MEGABYTES = Number(process.env.BENCH_TERMINAL_MB ?? 100);
// Runs of each build, taken in turn (this build, the baseline, this build, …)
// so that a change in the machine's load falls on both; figures are medians.
const RUNS = Number(process.env.BENCH_RUNS ?? 1);
const EMAIL = 'bench-terminal@example.org';
const MARKER = 'END-42';

/** A file of ordinary text lines, MEGABYTES × 10^6 bytes. */
function writeTextFile(path) {
  const target = MEGABYTES * 1_000_000;
  const file = openSync(path, 'w');
  let written = 0;
  let line = 0;
  while (written < target) {
    const lines = [];
    for (let index = 0; index < 10_000; index += 1, line += 1) {
      lines.push(
        `${String(line).padStart(8, '0')} the quick brown fox jumps over the lazy dog; ünïcödé → ok\n`,
      );
    }
    const chunk = Buffer.from(lines.join('')).subarray(0, target - written);
    writeSync(file, chunk);
    written += chunk.length;
  }
  closeSync(file);
  return written;
}

/** Proportional set size in MiB of the processes whose command line holds `needle`. */
function pssOf(needle) {
  let kib = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (!command.split('\0')[0].endsWith(needle)) continue;
      const rollup = readFileSync(`/proc/${entry}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // The process ended while it was being read.
    }
  }
  return kib / 1024;
}

// Runs in the page: watches every frame until the marker is on the screen.
// The widget's rows are read through its container where it offers them (the
// WebGL renderer draws on a canvas), and from the DOM renderer's rows in a
// build that does not.
const ROWS_IN_PAGE = `
  const container = document.querySelector('[data-testid=terminal-container]');
  const rows = () =>
    container?.terminalScreenText?.() ??
    [...(container?.querySelector('.xterm-rows')?.children ?? [])].map((row) => row.textContent);
`;

const WATCH_IN_PAGE = `
  const [marker] = args;
  ${ROWS_IN_PAGE}
  window.terminalBench = { start: performance.now(), end: null };
  const frame = (now) => {
    if (rows().some((row) => row.trim() === marker)) {
      window.terminalBench.end = now;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return window.terminalBench.start;
`;

const GRID_IN_PAGE = `
  ${ROWS_IN_PAGE}
  return { rows: rows().length, renderer: container?.dataset.renderer ?? 'dom' };
`;

/** One build's run: the app, signed in, shows the terminal and `cat`s the file. */
async function measure(binary, file, password) {
  const app = await startApp({ binary });
  try {
    await signIn(app, EMAIL, password);
    await app.goTo('/terminal');
    await waitFor(
      async () => (await app.text('[data-testid=terminal-view]'))?.includes('— connected'),
      {
        what: 'a connected terminal',
      },
    );
    const input = await app.session.find('[data-testid=terminal-container] textarea');
    await input.type('clear\uE007');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const grid = await app.session.execute(GRID_IN_PAGE);

    const before = {
      host: pssOf('orvel-ai-desktop'),
      web: pssOf('WebKitWebProcess'),
    };
    const peak = { ...before };
    const sampler = setInterval(() => {
      peak.host = Math.max(peak.host, pssOf('orvel-ai-desktop'));
      peak.web = Math.max(peak.web, pssOf('WebKitWebProcess'));
    }, 250);
    await app.session.evaluate(WATCH_IN_PAGE, MARKER);
    // The file is cut at its size, mid-line; the empty echo puts the marker on a row of its own.
    await input.type(`cat ${file}; echo; echo END-$((40+2))\uE007`);
    const figures = await waitFor(
      () =>
        app.session.execute(
          'return window.terminalBench.end === null ? null : window.terminalBench',
        ),
      { what: 'the marker after the file', timeout: 600_000, interval: 250 },
    )
      .catch(async (error) => {
        await app.screenshot('terminal-bench-timeout');
        throw error;
      })
      .finally(() => clearInterval(sampler));
    await app.screenshot(`terminal-bench-${binary.replace(/[^a-z0-9]+/gi, '-')}`);
    // Settled: what the host and the web process keep once the flood is over.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const after = {
      host: pssOf('orvel-ai-desktop'),
      web: pssOf('WebKitWebProcess'),
    };
    return {
      seconds: (figures.end - figures.start) / 1000,
      before,
      peak,
      after,
      grid,
    };
  } finally {
    await app.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The run of median time, with each memory figure its median over the runs, and every time. */
function medianRun(results) {
  const middle = median(results.map((result) => result.seconds));
  const run = results.find((result) => result.seconds === middle);
  const memory = (part) =>
    Object.fromEntries(
      ['host', 'web'].map((which) => [which, median(results.map((result) => result[part][which]))]),
    );
  return {
    ...run,
    before: memory('before'),
    peak: memory('peak'),
    after: memory('after'),
    every: results.map((result) => result.seconds),
  };
}

function row(label, current, baseline, format) {
  const baselineText = baseline === undefined ? '' : format(baseline);
  console.log(`${label.padEnd(26)}${format(current).padStart(22)}${baselineText.padStart(22)}`);
}

const directory = mkdtempSync(join(tmpdir(), 'orvel-terminal-bench-'));
const file = join(directory, 'lines.txt');
const bytes = writeTextFile(file);
const builds = [
  process.env.ORVEL_BUILD_DIR ?? 'build',
  process.env.ORVEL_BASELINE_BUILD_DIR,
].filter(Boolean);
const service = await startLocalService();
const password = service.addUser(EMAIL);
try {
  const runs = builds.map(() => []);
  const headlessRuns = [];
  const loads = [loadavg()[0]];
  const cols = 160;
  for (let run = 0; run < RUNS; run += 1) {
    for (const [index, build] of builds.entries()) {
      runs[index].push(
        await measure(
          join(resolve(repositoryRoot, build), 'host', 'orvel-ai-desktop'),
          file,
          password,
        ),
      );
      loads.push(loadavg()[0]);
    }
    // The widget's own rate, measured in each round too, under the same load.
    headlessRuns.push(
      await headlessParseSeconds(repositoryRoot, file, {
        cols,
        rows: runs[0][0].grid.rows || 24,
      }),
    );
  }
  const [current, baseline] = runs.map(medianRun);
  const headless = median(headlessRuns);
  const rate = (result) => bytes / 1e6 / result.seconds;
  const headlessRate = bytes / 1e6 / headless;
  const mib = (value) => `${value.toFixed(0)} MiB`;
  const memory = (result, which) =>
    `${result.before[which].toFixed(0)} / ${result.peak[which].toFixed(0)} / ${result.after[which].toFixed(0)} MiB`;
  console.log(
    `file: ${(bytes / 1e6).toFixed(0)} MB of text lines; builds: ${builds.join(' vs baseline ')}`,
  );
  console.log(
    `runs: ${RUNS} of each (medians); load average (1 min) at the start and after each run: ${loads.map((load) => load.toFixed(1)).join(', ')}`,
  );
  console.log(
    `${''.padEnd(26)}${'this build'.padStart(22)}${(baseline ? 'baseline' : '').padStart(22)}`,
  );
  row('renderer', current, baseline, (result) => result.grid.renderer);
  row('Enter to marker', current, baseline, (result) => `${result.seconds.toFixed(2)} s`);
  row('every run', current, baseline, (result) =>
    result.every.map((seconds) => seconds.toFixed(1)).join(' / '),
  );
  row('throughput', current, baseline, (result) => `${rate(result).toFixed(1)} MB/s`);
  row('of headless parse rate', current, baseline, (result) =>
    (rate(result) / headlessRate).toFixed(2),
  );
  row('web peak PSS', current, baseline, (result) => mib(result.peak.web));
  row('web before/peak/after', current, baseline, (result) => memory(result, 'web'));
  row('host before/peak/after', current, baseline, (result) => memory(result, 'host'));
  console.log(
    `headless widget (Node, ${cols} columns): ${headlessRate.toFixed(1)} MB/s parse rate`,
  );
} finally {
  await service.stop();
  rmSync(directory, { recursive: true, force: true });
}
