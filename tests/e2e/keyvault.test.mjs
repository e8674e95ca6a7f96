// The API key vault in Settings, in the real window: a key for a loopback
// fake provider is added, tested and deleted, and it lives in the system
// keychain (a gnome-keyring daemon of this test's own) and nowhere else.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { startProcess, temporaryHome, waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'vault@orvel.local';
const KEY = 'sk-e2e-vault-7d2c91a4f0';
const SCHEMA = 'ai.orvel.desktop.ApiKey';
// One word far wider than a row: it has no space to wrap at.
const LABEL = `Local models ${'x'.repeat(160)}`;

/** A provider on loopback that lists two models for KEY and refuses any other key. */
function startFakeProvider() {
  const server = createServer((request, response) => {
    if (request.url !== '/v1/models') {
      response.writeHead(404).end();
    } else if (request.headers.authorization !== `Bearer ${KEY}`) {
      response.writeHead(401, { 'Content-Type': 'application/json' }).end('{"error":"bad key"}');
    } else {
      response
        .writeHead(200, { 'Content-Type': 'application/json' })
        .end(JSON.stringify({ object: 'list', data: [{ id: 'alpha' }, { id: 'beta' }] }));
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The daemon reads the login keyring's password from its standard input.
const KEYRING_DAEMON =
  'mkdir -m 700 "$XDG_RUNTIME_DIR" && printf orvel-test-password | ' +
  'exec gnome-keyring-daemon --foreground --unlock --components=secrets';

function secretServiceIsOnTheBus() {
  const asked = spawnSync(
    'gdbus',
    [
      ...['call', '--session', '--dest', 'org.freedesktop.DBus'],
      ...['--object-path', '/org/freedesktop/DBus'],
      ...['--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'],
    ],
    { encoding: 'utf8' },
  );
  return asked.stdout.includes('true');
}

/**
 * A session bus of this file's own, made the bus of every process the file
 * starts from here on. The run's shared bus may already have a keyring daemon
 * that an earlier file's app started through D-Bus activation, with no
 * keyring: it would own the secrets name, and saving a key would wait on its
 * prompt for ever.
 */
async function startSessionBus() {
  const bus = startProcess('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
  const address = await waitFor(() => /^unix:\S+/m.exec(bus.output())?.[0], {
    what: `a session bus\n${bus.output()}`,
  });
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  return bus;
}

/**
 * A gnome-keyring daemon on this file's private session bus, its login
 * keyring in a home apart from the app's and unlocked with a test password.
 * The app must not call the keychain before the daemon owns its bus name,
 * or D-Bus would start a second daemon that has no keyring.
 */
async function startKeyring() {
  const home = temporaryHome('orvel-e2e-keyring-');
  const daemon = startProcess('sh', ['-c', KEYRING_DAEMON], {
    env: { ...process.env, ...home, XDG_RUNTIME_DIR: join(home.HOME, 'runtime') },
  });
  await waitFor(secretServiceIsOnTheBus, { what: `the keyring daemon\n${daemon.output()}` });
  return daemon;
}

/** The secret of our item with that id, as `secret-tool` reads it; null when there is none. */
function keychainSecret(id) {
  const found = spawnSync('secret-tool', ['lookup', 'xdg:schema', SCHEMA, 'id', id], {
    encoding: 'utf8',
  });
  return found.status === 0 ? found.stdout : null;
}

/** Every file under `folder` whose bytes contain `text`. */
function filesHolding(folder, text) {
  const holding = [];
  for (const entry of readdirSync(folder, { recursive: true })) {
    const path = join(folder, String(entry));
    if (statSync(path, { throwIfNoEntry: false })?.isFile() && readFileSync(path).includes(text)) {
      holding.push(path);
    }
  }
  return holding;
}

let bus;
let keyring;
let provider;
let service;

before(async () => {
  bus = await startSessionBus();
  keyring = await startKeyring();
  provider = await startFakeProvider();
  service = await startLocalService();
});

after(async () => {
  await service?.stop();
  provider?.close();
  await keyring?.stop();
  await bus?.stop();
});

test('a key is added, tested against its provider and deleted, and kept only in the keychain', async (context) => {
  const password = service.addUser(EMAIL);
  const home = temporaryHome();
  const baseUrl = `http://127.0.0.1:${provider.address().port}/v1`;

  await withApp(context, { home }, async (app) => {
    await signIn(app, EMAIL, password);
    await app.goTo('/settings');
    await app.waitForSelector('[data-testid="byok-empty"]');

    await app.click('[data-testid="byok-add-btn"]');
    await (await app.session.find('[data-testid="byok-label-input"]')).type(LABEL);
    await app.click('[data-testid="byok-provider-select"] option[value="openai-compatible"]');
    await (await app.session.find('[data-testid="byok-key-input"]')).type(KEY);
    await (await app.session.find('[data-testid="byok-base-url-input"]')).type(baseUrl);
    await app.click('[data-testid="byok-save-btn"]');

    const rowId = await waitFor(
      () =>
        app.session.execute(
          'return document.querySelector("[data-testid^=byok-key-row-]")?.dataset.testid ?? null',
        ),
      { what: 'the saved key row' },
    );
    const id = rowId.slice('byok-key-row-'.length);
    const row = `[data-testid="${rowId}"]`;
    assert.match(await app.text(row), /Local models x{160}/);
    // Regression: a long label ran out of its row under the buttons.
    const edges = await app.session.execute(
      `const row = document.querySelector('${row}');
       const text = document.createRange();
       text.selectNodeContents(row.querySelector('.byok-row-label'));
       const buttons = row.querySelector('.byok-row-buttons');
       return { label: text.getBoundingClientRect().right, buttons: buttons.getBoundingClientRect().left };`,
    );
    assert.ok(edges.label <= edges.buttons, JSON.stringify(edges));
    assert.match(
      await app.text(row),
      /OpenAI-Compatible · sk-e…a4f0 · http:\/\/127\.0\.0\.1:\d+\/v1/,
    );
    assert.ok(!(await app.text('[data-testid="settings-view"]')).includes(KEY));

    await app.click(`[data-testid="byok-test-btn-${id}"]`);
    const result = `[data-testid="byok-test-result-${id}"]`;
    await app.waitForSelector(result);
    assert.match(await app.text(result), /^OK · \d+ms · 2 models$/);
    await app.screenshot('keyvault-tested-key');

    assert.equal(keychainSecret(id), KEY);

    const remove = `[data-testid="byok-delete-btn-${id}"]`;
    await app.click(remove);
    assert.equal(await app.text(remove), 'Confirm?');
    assert.equal(keychainSecret(id), KEY, 'the first click deletes nothing');
    await app.click(remove);
    await waitFor(async () => (await app.text(row)) === null, { what: 'the row to go' });
    await app.waitForSelector('[data-testid="byok-empty"]');
    assert.equal(keychainSecret(id), null);
  });

  // Checked once the app has ended and written out everything it keeps.
  assert.deepEqual(filesHolding(home.HOME, KEY), []);
});
