// This machine's bridge in Settings, and the run history, in the real window:
// the real service and a real bridge daemon on loopback. The bridge is found
// Online, revoked through the confirmation prompt, and enrolled again with
// the command the install dialog shows, run exactly as shown.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { hostname } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { buildDirectory, withApp } from './lib/app.mjs';
import { startProcess, temporaryHome, waitFor } from './lib/processes.mjs';
import { API_URL, serviceBinary, signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'bridge@orvel.local';
const LABEL = '[data-testid="bridge-status-label"]';
const CARD = '[data-testid="bridge-status-card"]';
const COMMAND = '[data-testid="bridge-install-command"]';
const bridgeDirectory = join(buildDirectory, 'bridge');

/** The daemon's own home, with the build's daemon and demo packs first on its path. */
function bridgeEnvironment(home) {
  return { ...process.env, ...home, PATH: `${bridgeDirectory}:${process.env.PATH}` };
}

function portIsFree({ hostname: host, port }) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(Number(port), host, () => server.close(() => resolve(true)));
  });
}

/** Runs the service's admin command line on its data directory; yields what it printed. */
function admin(service, ...args) {
  const result = spawnSync(serviceBinary, ['--data-dir', service.dataDir, ...args], {
    encoding: 'utf8',
  });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

/** Runs a shell command line in the daemon's environment, as a user pasting it would. */
function runInShell(commandLine, env) {
  const result = spawnSync('sh', ['-c', commandLine], { env, encoding: 'utf8' });
  assert.equal(result.status, 0, `${commandLine}\n${result.stdout}${result.stderr}`);
}

function startBridge(env) {
  return startProcess(join(bridgeDirectory, 'orvel'), ['bridge', 'start'], { env });
}

async function waitForText(app, selector, expected, options = {}) {
  let seen;
  try {
    await waitFor(async () => (seen = await app.text(selector)) === expected, options);
  } catch (error) {
    throw new Error(`${selector} never read "${expected}"; last read "${seen}" (${error.message})`);
  }
}

/**
 * Waits for the confirmation prompt and accepts it. Only the prompt
 * endpoints may be used while it is open: any script would dismiss it.
 */
async function acceptPrompt(app) {
  const text = await waitFor(
    () => app.session.command('GET', '/alert/text').catch(() => null),
    { what: 'the confirmation prompt' },
  );
  await app.session.command('POST', '/alert/accept', {});
  return text;
}

/** Lets the web view paint what the page now holds, so screenshots show it. */
function painted(app) {
  return app.session.evaluate(
    'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));',
  );
}

async function screenshot(app, name) {
  await painted(app);
  await app.screenshot(name);
}

/** Starts demo-hello on this machine's bridge from the signed-in page and waits for its end. */
function runDemoHello(app, licenceId) {
  return app.session.evaluate(
    `const [api, licenceId, host] = args;
     const call = async (path, init = {}) => {
       const response = await fetch(api + path, { credentials: 'include', ...init });
       if (!response.ok) throw new Error(path + ' returned ' + response.status);
       return response.json();
     };
     const bridges = await call('/v1/bridges');
     const bridge = bridges.find((entry) => entry.hostname === host && entry.status === 'online');
     const { run_id: runId } = await call('/v1/packs/demo-hello/run', {
       method: 'POST',
       headers: { 'Content-Type': 'application/json' },
       body: JSON.stringify({ license_id: licenceId, bridge_instance_id: bridge.id }),
     });
     for (let attempt = 0; attempt < 100; attempt += 1) {
       if ((await call('/v1/pack-runs/' + runId)).status === 'finished') return runId;
       await new Promise((resolve) => setTimeout(resolve, 100));
     }
     throw new Error('demo-hello did not finish');`,
    API_URL.origin,
    licenceId,
    hostname(),
  );
}

test('Settings shows this machine bridge Online, revokes it, and the shown command enrols it again', async (t) => {
  await waitFor(() => portIsFree(API_URL), { timeout: 90000, interval: 500, what: 'the service port' });
  const service = await startLocalService();
  const password = service.addUser(EMAIL);
  const licenceId = /as licence (\S+)/.exec(admin(service, 'grant', EMAIL, 'demo-hello'))[1];
  const env = bridgeEnvironment(temporaryHome('orvel-e2e-bridge-'));
  const token = admin(service, 'enroll-token', EMAIL).trim();
  runInShell(`orvel bridge enroll ${token} --api ${API_URL.origin}`, env);
  let bridge = startBridge(env);
  try {
    await withApp(t, {}, async (app) => {
      await signIn(app, EMAIL, password);
      await app.goTo('/settings');
      await app.waitForSelector('[data-testid="settings-view"]');
      await waitForText(app, LABEL, 'Online');
      assert.match(await app.text(CARD), new RegExp(`${hostname()} · last seen just now`));
      await screenshot(app, 'bridge-online');

      const runId = await runDemoHello(app, licenceId);
      await app.goTo('/runs');
      const row = `[data-testid="pack-run-row-${runId}"]`;
      await app.waitForSelector(row);
      assert.match(await app.text(row), /^Demo: Hello.+on .+Finished · 0$/);
      await screenshot(app, 'runs-view');
      await app.click(row);
      await waitForText(app, '[data-testid="run-pack-summary"]', '✓ Finished · exit 0');
      await screenshot(app, 'runs-view-dialog');
      await app.click('[data-testid="run-pack-done"]');

      await app.click('[data-testid="theme-switcher"] option[value="plum"]');
      await screenshot(app, 'runs-view-plum');
      await app.goTo('/settings');
      await waitForText(app, LABEL, 'Online');
      await screenshot(app, 'bridge-online-plum');

      await app.click('[data-testid="bridge-revoke-btn"]');
      assert.equal(await acceptPrompt(app), `Revoke bridge "${hostname()}"? This cannot be undone.`);
      await waitForText(app, LABEL, 'Revoked');
      await app.waitForSelector('[data-testid="bridge-install-btn"]');
      // The service refuses a revoked bridge, and its daemon stops.
      await bridge.stop();

      await app.click('[data-testid="bridge-install-btn"]');
      await app.waitForSelector(COMMAND);
      const command = await app.text(COMMAND);
      assert.match(command, new RegExp(`^orvel bridge enroll [\\w-]+ --api ${API_URL.origin}$`));
      await screenshot(app, 'bridge-install-dialog');
      await app.click('[data-testid="bridge-copy-btn"]');
      await waitForText(app, '[data-testid="bridge-copy-btn"]', 'Copied ✓');
      assert.equal(await app.session.evaluate('return navigator.clipboard.readText();'), command);
      runInShell(command, env);
      bridge = startBridge(env);
      await app.click('[data-testid="bridge-install-close-btn"]');
      // The section refreshes every 10 s; the newest enrolment is listed first.
      await waitForText(app, LABEL, 'Online', { timeout: 30000 });
      await screenshot(app, 'bridge-online-again');
    });
  } finally {
    await bridge.stop();
    await service.stop();
    rmSync(service.dataDir, { recursive: true, force: true, maxRetries: 5 });
  }
});
