// The marketplace in the real window: Install on the service's hub page
// grants the pack to the signed-in user, so it is under Packs at once, and a
// plain link inside the hub opens in the system's browser.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { test } from 'node:test';

import { APP_ORIGIN, homeWithRecordingBrowser, withApp } from './lib/app.mjs';
import { startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { API_URL, signIn, startLocalService } from './lib/service.mjs';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** Waits for two animation frames, so that a screenshot shows what the DOM holds. */
function nextFrame(app) {
  return app.session.evaluate(
    'await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));',
  );
}

async function chooseTheme(app, theme) {
  await app.session.execute(
    `const select = document.querySelector('[data-testid="theme-switcher"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     setValue.call(select, arguments[0]);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    theme,
  );
}

/** Runs `body` inside the hub page's frame, then returns to the app's page. */
async function insideHub(app, body) {
  await app.waitForSelector('[data-testid="marketplace-webview"] iframe');
  const frame = await app.session.find('[data-testid="marketplace-webview"] iframe');
  await app.session.command('POST', '/frame', { id: { [ELEMENT_KEY]: frame.id } });
  try {
    return await body();
  } finally {
    await app.session.command('POST', '/frame/parent', {});
  }
}

function packCards(app) {
  return app.session.execute(
    `return [...document.querySelectorAll('[data-testid^="pack-card-"]')].map((card) => card.dataset.testid)`,
  );
}

/**
 * Installs a pack from the hub page as a user does and follows the banner:
 * it records every text the banner shows, and the screenshot is taken while
 * it still says "Installing".
 */
async function installFromHub(app, slug, screenshotName) {
  await app.session.execute(`
    window.bannerTexts = [];
    window.bannerWatch?.disconnect();
    window.bannerWatch = new MutationObserver(() => {
      const banner = document.querySelector(
        '[data-testid="marketplace-installing"], [data-testid="marketplace-install-result"]');
      if (banner && window.bannerTexts.at(-1) !== banner.textContent) window.bannerTexts.push(banner.textContent);
    });
    window.bannerWatch.observe(document.body, { childList: true, subtree: true, characterData: true });`);
  await insideHub(app, async () => {
    await app.waitForSelector(`[data-testid="hub-pack-${slug}"] button`);
    await (await app.session.find(`[data-testid="hub-pack-${slug}"] button`)).click();
  });
  await app.waitForSelector('[data-testid="marketplace-installing"]');
  await nextFrame(app);
  await app.screenshot(`${screenshotName}-installing`);
  await app.waitForSelector('[data-testid="marketplace-install-result"]');
  await nextFrame(app);
  await app.screenshot(`${screenshotName}-installed`);
  return app.session.execute('return window.bannerTexts');
}

test('Install on the hub page grants the pack, which is then under Packs, in two themes', async (t) => {
  const service = await startLocalService();
  t.after(() => service.stop());
  const email = 'market@example.org';
  const password = service.addUser(email);
  const bridge = await startEnrolledBridge(service, email);
  t.after(() => bridge.daemon.stop());

  await withApp(t, {}, async (app) => {
    await signIn(app, email, password);
    await app.goTo('/packs');
    await app.waitForSelector('[data-testid="packs-empty"]');

    await app.goTo('/marketplace');
    const hub = `${service.origin}/hub`;
    const firstBanner = await installFromHub(app, 'demo-echo', 'marketplace-install-tangerine');
    assert.deepEqual(firstBanner, [
      `Installing pack from ${hub}/packs/demo-echo…`,
      'Installed: Demo: Echo.Open Packs×',
    ]);
    await app.click('[data-testid="marketplace-open-packs"]');
    await waitFor(async () => (await packCards(app)).length === 1, { what: 'the installed pack' });
    assert.deepEqual(await packCards(app), ['pack-card-demo-echo']);
    await nextFrame(app);
    await app.screenshot('packs-after-install-tangerine');

    await chooseTheme(app, 'ocean');
    await app.click('[data-testid="nav-marketplace"]');
    await installFromHub(app, 'demo-hello', 'marketplace-install-ocean');
    // Asked again, a pack the user has keeps its licence: still one card.
    const again = await installFromHub(app, 'demo-echo', 'marketplace-install-again-ocean');
    assert.equal(again.at(-1), 'Installed already: Demo: Echo.Open Packs×');
    await app.click('[data-testid="nav-packs"]');
    await waitFor(async () => (await packCards(app)).length === 2, {
      what: 'both installed packs',
    });
    assert.deepEqual((await packCards(app)).sort(), [
      'pack-card-demo-echo',
      'pack-card-demo-hello',
    ]);
    await nextFrame(app);
    await app.screenshot('packs-after-install-ocean');
  });
});

/**
 * A hub on the service's address whose page holds links to another site,
 * plain and with a target, and a stand-in for the service that says who is
 * signed in, so the app shows its workspace.
 */
async function startHubWithLinks() {
  const page = `<!doctype html><title>hub</title>
    <a data-testid="plain-link" href="https://example.org/plain-link">plain</a>
    <a data-testid="new-window-link" href="https://example.org/new-window-link" target="_blank">new window</a>
    <a data-testid="hub-link" href="/hub/second">a page of the hub</a>`;
  const server = createServer((request, response) => {
    response.setHeader('Access-Control-Allow-Origin', APP_ORIGIN);
    response.setHeader('Access-Control-Allow-Credentials', 'true');
    if (request.url === '/v1/users/me') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ id: '1', email: 'links@example.org', display_name: 'Links' }));
    } else if (request.url.startsWith('/hub')) {
      // The service's own hub page policy, so the frame runs as it does there.
      response.writeHead(200, {
        'Content-Type': 'text/html',
        'Content-Security-Policy':
          "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'",
      });
      response.end(`${page}<p data-testid="hub-path">${request.url}</p>`);
    } else {
      response.writeHead(404, { 'Content-Type': 'application/json' });
      response.end('{"detail":"Not found"}');
    }
  });
  await new Promise((resolve) => server.listen(Number(API_URL.port), API_URL.hostname, resolve));
  return { close: () => new Promise((resolve) => server.close(resolve)) };
}

// Plain links inside the hub led nowhere on a click, while links with a
// target opened in the browser.
test('a plain link inside the hub to another site opens in the browser and the hub stays', async (t) => {
  const hub = await startHubWithLinks();
  t.after(() => hub.close());
  const { home, log } = homeWithRecordingBrowser('orvel-e2e-market-');
  await withApp(t, { home, env: { ORVEL_LOG: 'warn', NO_COLOR: '1' } }, async (app) => {
    await app.waitForSelector('[data-testid="app-shell"]');
    await app.goTo('/marketplace');
    const hubPath = () => app.text('[data-testid="hub-path"]');
    await insideHub(app, async () => {
      await app.waitForSelector('[data-testid="plain-link"]');
      await (await app.session.find('[data-testid="plain-link"]')).click();
      await (await app.session.find('[data-testid="new-window-link"]')).click();
    });
    await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').split('\n').length === 3, {
      what: 'both links in the recording browser',
    });
    const opened = readFileSync(log, 'utf8').split('\n').filter(Boolean).sort();
    assert.deepEqual(opened, [
      'https://example.org/new-window-link',
      'https://example.org/plain-link',
    ]);

    // The frame still shows the hub, and a link within the hub still goes there.
    await insideHub(app, async () => {
      assert.equal(await hubPath(), '/hub');
      await (await app.session.find('[data-testid="hub-link"]')).click();
      await waitFor(async () => (await hubPath()) === '/hub/second', {
        what: 'the hub page the link names',
      });
    });
    assert.equal((await app.session.command('GET', '/window/handles')).length, 1);
    assert.equal(await app.session.execute('return location.pathname'), '/marketplace');
    assert.equal(readFileSync(log, 'utf8').split('\n').filter(Boolean).length, 2);
  });
});
