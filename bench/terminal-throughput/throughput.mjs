// Measures the terminal end to end in the real window: a shell in the
// terminal view runs `cat` of a large text file, and the time runs from the
// Enter key to the frame that shows the marker printed after it. Every byte
// goes the whole way: pty, host thread, event hub, page, widget, and the
// acknowledgements back. The host's and the web process's memory are sampled
// meanwhile. A report, not a test: it prints figures and asserts nothing.
import { closeSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startApp } from '../../tests/e2e/lib/app.mjs';
import { waitFor } from '../../tests/e2e/lib/processes.mjs';
import { signIn, startLocalService } from '../../tests/e2e/lib/service.mjs';

const MEGABYTES = Number(process.env.BENCH_TERMINAL_MB ?? 100);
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
      lines.push(`${String(line).padStart(8, '0')} the quick brown fox jumps over the lazy dog; ünïcödé → ok\n`);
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
const WATCH_IN_PAGE = `
  const [marker] = args;
  const rows = () => document.querySelector('[data-testid=terminal-container] .xterm-rows');
  window.terminalBench = { start: performance.now(), end: null };
  const frame = (now) => {
    const text = [...(rows()?.children ?? [])].map((row) => row.textContent.trim());
    if (text.includes(marker)) {
      window.terminalBench.end = now;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return window.terminalBench.start;
`;

const directory = mkdtempSync(join(tmpdir(), 'orvel-terminal-bench-'));
const file = join(directory, 'lines.txt');
const bytes = writeTextFile(file);
const service = await startLocalService();
const password = service.addUser(EMAIL);
const app = await startApp();
try {
  await signIn(app, EMAIL, password);
  await app.goTo('/terminal');
  await waitFor(async () => (await app.text('[data-testid=terminal-view]'))?.includes('— connected'), {
    what: 'a connected terminal',
  });
  const input = await app.session.find('[data-testid=terminal-container] textarea');
  await input.type('clear\uE007');
  await new Promise((resolve) => setTimeout(resolve, 1000));

  const before = { host: pssOf('orvel-ai-desktop'), web: pssOf('WebKitWebProcess') };
  const peak = { ...before };
  const sampler = setInterval(() => {
    peak.host = Math.max(peak.host, pssOf('orvel-ai-desktop'));
    peak.web = Math.max(peak.web, pssOf('WebKitWebProcess'));
  }, 250);
  await app.session.evaluate(WATCH_IN_PAGE, MARKER);
  // The file is cut at its size, mid-line; the empty echo puts the marker on a row of its own.
  await input.type(`cat ${file}; echo; echo END-$((40+2))\uE007`);
  const figures = await waitFor(
    () => app.session.execute('return window.terminalBench.end === null ? null : window.terminalBench'),
    { what: 'the marker after the file', timeout: 600_000, interval: 250 },
  ).catch(async (error) => {
    await app.screenshot('terminal-bench-timeout');
    throw error;
  });
  clearInterval(sampler);
  const after = { host: pssOf('orvel-ai-desktop'), web: pssOf('WebKitWebProcess') };
  const seconds = (figures.end - figures.start) / 1000;
  console.log(`file:              ${(bytes / 1e6).toFixed(0)} MB of text lines`);
  console.log(`Enter to marker:   ${seconds.toFixed(2)} s`);
  console.log(`throughput:        ${(bytes / 1e6 / seconds).toFixed(1)} MB/s end to end`);
  console.log(
    `host PSS (MiB):    ${before.host.toFixed(0)} before, ${peak.host.toFixed(0)} peak, ${after.host.toFixed(0)} after`,
  );
  console.log(
    `web PSS (MiB):     ${before.web.toFixed(0)} before, ${peak.web.toFixed(0)} peak, ${after.web.toFixed(0)} after`,
  );
} finally {
  await app.stop();
  await service.stop();
  rmSync(directory, { recursive: true, force: true });
}
