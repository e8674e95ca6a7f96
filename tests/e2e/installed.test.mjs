// The Debian package as a user gets it: built from the build tree, unpacked
// into a root of its own, and run from there. The app opens on its first
// screen with the window class its desktop entry names, and the packaged
// service and bridge daemon run a demo pack to its end with nothing of the
// build on PATH.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { buildDirectory, repositoryRoot, withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { startLocalService } from './lib/service.mjs';

const EMAIL = 'installed@example.org';
// What a user's shell has: the system's programs, none of the build's.
const SYSTEM_PATH = '/usr/bin:/bin';

let workDirectory;
let installedRoot;
let installedPrograms;
let service;
let password;
let bridge;

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  }
  return result.stdout;
}

before(async () => {
  workDirectory = mkdtempSync(join(tmpdir(), 'orvel-e2e-installed-'));
  const packageFile = run(join(repositoryRoot, 'tests', 'package', 'build-deb'), [
    buildDirectory,
    join(workDirectory, 'out'),
  ]).trim();
  installedRoot = join(workDirectory, 'root');
  run('dpkg-deb', ['--extract', packageFile, installedRoot]);
  installedPrograms = join(installedRoot, 'usr', 'bin');

  // The daemon must find the demo packs' program beside itself: were one
  // installed on the system's PATH, the run below would not show that.
  assert.ok(
    !existsSync('/usr/bin/orvel-demo-pack'),
    'a system-wide orvel-demo-pack hides the check',
  );

  const env = { ...process.env, PATH: SYSTEM_PATH };
  service = await startLocalService({ programsDirectory: installedPrograms, env });
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL, ['demo-hello']);
  bridge = await startEnrolledBridge(service, EMAIL, {
    programsDirectory: installedPrograms,
    path: SYSTEM_PATH,
  });
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
  if (workDirectory) rmSync(workDirectory, { recursive: true, force: true });
});

/** The installed desktop entry's value for `key`. */
function desktopEntryValue(key) {
  const entry = readFileSync(
    join(installedRoot, 'usr', 'share', 'applications', 'ai.orvel.desktop.desktop'),
    'utf8',
  );
  return new RegExp(`^${key}=(.*)$`, 'm').exec(entry)?.[1];
}

/** The WM_CLASS (instance and class) of every window titled `title`. */
function windowClasses(title) {
  const windows = spawnSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
    .stdout.split('\n')
    .filter(Boolean);
  return windows.map((window) => {
    const property = spawnSync('xprop', ['-id', window, 'WM_CLASS'], { encoding: 'utf8' }).stdout;
    return [...property.matchAll(/"([^"]*)"/g)].map((match) => match[1]);
  });
}

test("the installed app opens on its sign-in screen in a window of its entry's class", async (t) => {
  const binary = join(installedPrograms, desktopEntryValue('Exec'));
  await withApp(t, { binary }, async (app) => {
    await app.waitForSelector('[data-testid="signin-view"]');
    const windowClass = desktopEntryValue('StartupWMClass');
    assert.equal(windowClass, 'ai.orvel.desktop');
    // A launcher ties the window to its entry and icon by this class; a
    // window named after the executable showed up as an unknown app.
    const classes = await waitFor(
      () => windowClasses('Orvel AI').find((found) => found.length === 2),
      {
        what: 'the window "Orvel AI" and its class',
      },
    );
    assert.deepEqual(classes, [windowClass, windowClass]);
  });
});

test('the installed service and bridge run demo-hello to its end', async () => {
  const login = await fetch(`${service.origin}/auth/jwt/login`, {
    method: 'POST',
    body: new URLSearchParams({ username: EMAIL, password }),
  });
  assert.equal(login.status, 204);
  const cookie = login.headers.get('set-cookie').split(';')[0];
  const api = async (path, init = {}) => {
    const response = await fetch(`${service.origin}${path}`, {
      ...init,
      headers: { cookie, 'content-type': 'application/json' },
    });
    assert.ok(response.ok, `${path}: ${response.status}`);
    return response.json();
  };

  const [license] = await api('/v1/licenses');
  const bridges = await api('/v1/bridges');
  const online = (Array.isArray(bridges) ? bridges : bridges.items).find(
    (candidate) => candidate.status === 'online',
  );
  assert.ok(online, 'the installed bridge is online');
  const { run_id: runId } = await api(`/v1/packs/${license.pack.id}/run`, {
    method: 'POST',
    body: JSON.stringify({ license_id: license.id, bridge_instance_id: online.id }),
  });
  const finished = await waitFor(
    async () => {
      const record = await api(`/v1/pack-runs/${runId}`);
      return ['finished', 'failed', 'cancelled'].includes(record.status) ? record : null;
    },
    { what: `demo-hello's run to end\n${bridge.daemon.output()}`, timeout: 30000 },
  );
  assert.equal(finished.status, 'finished', JSON.stringify(finished));
});
