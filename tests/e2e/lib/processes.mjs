import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A port that was free a moment ago on loopback. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function delay(milliseconds) {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

/** Polls `probe` until it returns a truthy value or the time runs out. */
export async function waitFor(probe, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await delay(interval);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

/**
 * A throw-away home with its own XDG folders, so a test never reads or
 * writes the developer's own settings, cookies or credentials.
 */
const temporaryHomes = [];
process.once('exit', () => {
  for (const home of temporaryHomes) rmSync(home, { recursive: true, force: true });
});

export function temporaryHome(prefix = 'orvel-e2e-') {
  const home = mkdtempSync(join(tmpdir(), prefix));
  // Removed when the test file's process ends, after every restart in it.
  temporaryHomes.push(home);
  const folders = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  return folders;
}

/**
 * Every process group still running, so none outlives the test file: a
 * WebKitWebDriver's browser inherits its output pipes, and a leftover one
 * would keep this process (and the test runner waiting on it) alive.
 */
const runningGroups = new Set();
function endAllGroups() {
  for (const pid of runningGroups) signalGroup(pid, 'SIGKILL');
}
process.once('exit', endAllGroups);
// The test runner ends a test file that overran its time with a signal,
// which skips the exit handlers; a service left listening would take the
// next file's port.
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.once(signal, () => {
    endAllGroups();
    process.exit(1);
  });
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    // The group is gone already.
    return false;
  }
}

/**
 * Gives what the process started time to end on its own, as a browser
 * writing out its storage on the way down must, and then ends the rest.
 */
async function endGroup(pid) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline && signalGroup(pid, 0)) await delay(100);
  signalGroup(pid, 'SIGKILL');
}

/** The processes the leader of a group started that are still running. */
export function followers(leader) {
  const listing = spawnSync('ps', ['-o', 'pid=,stat=', '-g', String(leader)], { encoding: 'utf8' }).stdout;
  return listing
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([pid, state]) => pid && Number(pid) !== leader && !state.startsWith('Z'))
    .map(([pid]) => Number(pid));
}

/**
 * Starts a child process, leading a process group of its own, whose output
 * is kept for the failure report. Stopping it stops everything it started.
 */
export function startProcess(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true, ...options });
  runningGroups.add(child.pid);
  const output = [];
  const keep = (chunk) => {
    output.push(chunk.toString());
    if (output.length > 2000) output.shift();
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    output: () => output.join(''),
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      const timeout = delay(5000).then(() => 'timeout');
      if ((await Promise.race([exited, timeout])) === 'timeout') {
        child.kill('SIGKILL');
        await exited;
      }
      // Whatever the process started and left behind goes with it.
      await endGroup(child.pid);
      runningGroups.delete(child.pid);
      child.stdout.destroy();
      child.stderr.destroy();
    },
  };
}
