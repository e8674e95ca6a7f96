// The programs and scripts as a user starts them from a terminal: `make run`
// next to another program on the service's port, and each program's usage.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { appBinary, buildDirectory, repositoryRoot } from './lib/app.mjs';
import { temporaryHome } from './lib/processes.mjs';
import { API_URL, serviceBinary, startLocalService } from './lib/service.mjs';

const bridgeBinary = join(buildDirectory, 'bridge', 'orvel');
const script = (name) => join(repositoryRoot, 'scripts', name);

/** Runs a script or program to its end; a hung one fails instead of holding the run. */
function run(command, args, env) {
  const result = spawnSync(command, args, {
    encoding: 'utf8',
    env,
    timeout: 90000,
  });
  assert.equal(result.error, undefined, `${command} did not finish: ${result.error}`);
  return result;
}

/** A bare TCP listener on the service's address that never answers HTTP. */
async function startSilentListener() {
  const server = createServer((socket) => socket.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(Number(API_URL.port), API_URL.hostname, resolve);
  });
  return { stop: () => new Promise((resolve) => server.close(resolve)) };
}

test('make run stops with nothing created when another program holds the port', async () => {
  // Found: with the installed user service on the port, `make run` printed a
  // demo password for an account that service does not have, then failed to
  // enrol its bridge with 401.
  const holders = [
    ['another orvel-service', () => startLocalService()],
    ['a program that speaks no HTTP', startSilentListener],
  ];
  for (const [name, start] of holders) {
    const holder = await start();
    try {
      const home = temporaryHome();
      const stateDirectory = join(home.XDG_DATA_HOME, 'orvel-local');
      const result = run(script('run-app'), [buildDirectory], {
        ...process.env,
        ...home,
      });
      const output = `${result.stdout}${result.stderr}`;
      assert.equal(result.status, 1, `${name}:\n${output}`);
      assert.match(result.stderr, /already listening on 127\.0\.0\.1:8000/, name);
      assert.match(result.stderr, /systemctl --user stop orvel-service\.service/, name);
      assert.doesNotMatch(output, /password:/i, name);
      assert.ok(!existsSync(stateDirectory), `${name}: ${stateDirectory} was created`);
    } finally {
      await holder.stop();
    }
  }
});

test('the local stack started twice keeps its own service and shows the password once', () => {
  const home = temporaryHome();
  const env = { ...process.env, ...home };
  const stateDirectory = join(home.XDG_DATA_HOME, 'orvel-local');
  try {
    const first = run(script('start-local-stack'), [buildDirectory], env);
    assert.equal(first.status, 0, `${first.stdout}${first.stderr}`);
    assert.match(first.stdout, /password: \S{16,}/);

    const second = run(script('start-local-stack'), [buildDirectory], env);
    assert.equal(second.status, 0, `${second.stdout}${second.stderr}`);
    assert.match(second.stdout, /orvel-service already running/);
    assert.match(second.stdout, /orvel bridge already running/);
    assert.doesNotMatch(second.stdout, /password:/i);
  } finally {
    run(script('stop-local-stack'), [stateDirectory], env);
  }
});

test('each program prints its usage for --help, and the app opens no window for it', () => {
  // Without a display, an app that tried to open its window would fail.
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const programs = [
    ['orvel-ai-desktop', appBinary],
    ['orvel-service', serviceBinary],
    ['orvel', bridgeBinary],
  ];
  for (const [name, binary] of programs) {
    const help = run(binary, ['--help'], env);
    assert.equal(help.status, 0, `${name}: ${help.stderr}`);
    assert.ok(help.stdout.startsWith(`usage: ${name} `), `${name}: ${help.stdout}`);
    assert.equal(help.stderr, '', name);

    const mistake = run(binary, ['--no-such-option'], env);
    assert.equal(mistake.status, 2, `${name}: ${mistake.stdout}${mistake.stderr}`);
    assert.match(mistake.stderr, new RegExp(`usage: ${name} `), name);
  }
});
