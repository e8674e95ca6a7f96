import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { appBinary, startApp, withApp } from './lib/app.mjs';
import { followers, temporaryHome, waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

// The shell stands behind the sign-in, so every test signs in to a real
// local service first.
const EMAIL = 'shell@orvel.local';
let service;
let password;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
});

after(async () => {
  await service?.stop();
});

/** Like withApp, signed in. */
function withShell(testContext, options, body) {
  return withApp(testContext, options, async (app) => {
    await signIn(app, EMAIL, password);
    return body(app);
  });
}

test('the window opens at 1280 x 800 with the shell, and keeps its minimum size', async (t) => {
  await withShell(t, {}, async (app) => {
    await app.waitForSelector('[data-testid="sidebar"]');
    const size = await app.session.execute('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1280, 800]);
    assert.equal(await app.session.execute('return document.title'), 'Orvel AI');
    const links = await app.session.execute(
      'return [...document.querySelectorAll("[data-testid^=nav-]")].map((link) => link.dataset.testid)',
    );
    assert.deepEqual(links, [
      'nav-home',
      'nav-agents',
      'nav-marketplace',
      'nav-terminal',
      'nav-knowledge',
      'nav-packs',
      'nav-runs',
      'nav-settings',
    ]);
    // The box counts the runs in progress: none for a new user, once the service has answered.
    await waitFor(async () => (await app.text('[data-testid="top-bar-box"]')) === '0', {
      what: 'the top bar box to read 0',
    });
    await app.screenshot('shell-default');

    await app.session.setWindowRect({ width: 400, height: 300 });
    const shrunk = await app.session.execute('return [window.innerWidth, window.innerHeight]');
    assert.ok(shrunk[0] >= 960 && shrunk[1] >= 600, `shrunk to ${shrunk}`);
  });
});

test('a reload on a client route and an unknown module both get the entry document', async (t) => {
  await withShell(t, {}, async (app) => {
    await app.load('/runs');
    await app.waitForSelector('[data-testid="nav-runs"][aria-current="page"]');
    assert.equal(await app.session.execute('return location.pathname'), '/runs');

    // The page may not fetch its own origin (the policy allows only the
    // bridge and loopback services), so the missing module is loaded as a
    // document: the entry document arrives and the UI mounts on that path.
    await app.load('/assets/nothing.js');
    await app.waitForSelector('[data-testid="app-shell"]');
    assert.equal(await app.session.execute('return location.pathname'), '/assets/nothing.js');
    assert.equal(await app.session.execute('return document.contentType'), 'text/html');
    const active = await app.session.execute(
      'return [...document.querySelectorAll("[aria-current=page]")].length',
    );
    assert.equal(active, 0);
  });
});

test('the marketplace module loads on its first visit', async (t) => {
  await withShell(t, {}, async (app) => {
    await app.goTo('/marketplace');
    // Its hub page or, when the hub cannot be reached, its offline screen.
    await app.waitForSelector('[data-testid="marketplace-container"], [data-testid="marketplace-offline"]');
    assert.equal(
      await app.session.execute(
        'return document.querySelector("[data-testid=nav-marketplace]").getAttribute("aria-current")',
      ),
      'page',
    );
  });
});

test('a theme and font chosen in the top bar survive a restart and are on the document before the main script', async (t) => {
  const home = temporaryHome();
  await withShell(t, { home }, async (app) => {
    await app.waitForSelector('[data-testid="theme-switcher"]');
    await (await app.session.find('[data-testid="theme-switcher"] option[value="violet"]')).click();
    await (await app.session.find('[data-testid="font-switcher"] option[value="brutalist"]')).click();
    const applied = await app.session.execute(`
      const root = document.documentElement;
      return [root.dataset.theme, root.style.getPropertyValue('--pink'), root.dataset.font,
              getComputedStyle(root).getPropertyValue('--f-serif').trim()];`);
    assert.deepEqual(applied, ['violet', '#6B2EFF', 'brutalist', '"Archivo Black", serif']);
    await app.screenshot('shell-violet-brutalist');
  });

  await withApp(t, { home }, async (app) => {
    // The session cookie survives the restart too, so the shell comes back.
    await app.waitForSelector('[data-testid="app-shell"]');
    const after = await app.session.execute(
      'return [document.documentElement.dataset.theme, document.documentElement.dataset.font, ' +
        'document.querySelector("[data-testid=theme-switcher]").value]',
    );
    assert.deepEqual(after, ['violet', 'brutalist', 'violet']);
    // The entry document without its main module and stylesheet still gets
    // the stored look: the pre-paint script alone puts it on the document.
    const prePaint = await app.session.evaluate(`
      const head = document.head.outerHTML;
      const inline = head.indexOf('<script>');
      const module = head.indexOf('<script type="module"');
      const frame = document.createElement('iframe');
      frame.srcdoc = '<!doctype html><html lang="en">' +
        head.replace(/<script type="module"[^>]*><\\/script>/, '').replace(/<link rel="stylesheet"[^>]*>/, '') +
        '<body><div id="root"></div></body></html>';
      await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
      const root = frame.contentDocument.documentElement;
      const result = { inlineBeforeModule: inline >= 0 && inline < module, theme: root.dataset.theme,
                       font: root.dataset.font, mounted: frame.contentDocument.getElementById('root').childElementCount };
      frame.remove();
      return result;`);
    assert.deepEqual(prePaint, {
      inlineBeforeModule: true,
      theme: 'violet',
      font: 'brutalist',
      mounted: 0,
    });
  });
});

test('the page may connect to loopback services but not to other hosts', async (t) => {
  const server = createServer((request, response) => {
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    response.end('loopback ok');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  try {
    await withShell(t, {}, async (app) => {
      const outcome = await app.session.evaluate(
        `
        const violations = [];
        document.addEventListener('securitypolicyviolation', (event) => violations.push(event.blockedURI));
        const loopback = await fetch('http://127.0.0.1:' + args[0] + '/').then((r) => r.text());
        const remote = await fetch('http://example.com/').then(() => 'fetched', (error) => 'refused');
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { loopback, remote, violations };`,
        port,
      );
      assert.equal(outcome.loopback, 'loopback ok');
      assert.equal(outcome.remote, 'refused');
      assert.ok(
        outcome.violations.some((uri) => uri.startsWith('http://example.com')),
        `violations: ${outcome.violations}`,
      );
    });
  } finally {
    server.close();
  }
});

test('startApp refuses nothing when run twice in a row (no single-instance guard)', async () => {
  const first = await startApp();
  const second = await startApp();
  try {
    assert.ok(await first.session.execute('return document.getElementById("root").childElementCount > 0'));
    assert.ok(await second.session.execute('return document.getElementById("root").childElementCount > 0'));
  } finally {
    await first.stop();
    await second.stop();
  }
});

// A close that the window did not act on once left the app running with no
// window, holding its driver's output open until the run was killed.
for (const [how, close] of [
  ['the driver ends its session', (app) => app.session.delete()],
  ['the page calls window.close()', (app) => app.session.execute('window.close()').catch(() => {})],
]) {
  test(`the app ends when its window is closed: ${how}`, async () => {
    const app = await startApp();
    try {
      assert.notDeepEqual(followers(app.driver.child.pid), []);
      await close(app);
      await waitFor(() => followers(app.driver.child.pid).length === 0, { what: 'the app to end' });
    } finally {
      await app.stop();
    }
  });
}

// Without a display the toolkit used to print its own message and exit with
// status 1, unlike every other start-up failure.
test('without a display the app says so and exits with the start-up failure status', () => {
  for (const display of [undefined, ':4242']) {
    const env = { ...process.env, ...temporaryHome() };
    delete env.WAYLAND_DISPLAY;
    if (display === undefined) delete env.DISPLAY;
    else env.DISPLAY = display;
    const started = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 30_000 });
    assert.equal(started.status, 101, started.stderr);
    assert.equal(
      started.stderr.trim().split('\n').at(-1),
      `error while running the application: cannot open the display \`${display ?? ''}\``,
    );
  }
});
