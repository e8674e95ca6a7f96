// The local workspace in the real window: the sidebar's views, the agents list
// and an agent's page, the home dashboard with the spend the real service
// computes after a real pack run, and onboarding's theme and finish.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { apiSession, signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'workspace@example.org';

let service;
let password;
let bridge;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL, ['demo-hello']);
  bridge = await startEnrolledBridge(service, EMAIL);
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
});

/** Runs demo-hello on the enrolled bridge to its end, through the service's API. */
async function runDemoPack(api) {
  const [license] = await api('/v1/licenses');
  const bridges = await api('/v1/bridges');
  const online = (Array.isArray(bridges) ? bridges : bridges.items).find(
    (candidate) => candidate.status === 'online',
  );
  const { run_id: runId } = await api(`/v1/packs/${license.pack.id}/run`, {
    method: 'POST',
    body: JSON.stringify({
      license_id: license.id,
      bridge_instance_id: online.id,
    }),
  });
  await waitFor(async () => (await api(`/v1/pack-runs/${runId}`)).status === 'finished', {
    what: 'the demo run to finish',
    timeout: 30000,
  });
}

function cardNames(app) {
  return app.session.execute(`
    return [...document.querySelectorAll('[data-testid="agent-card"] .agent-card-name')]
      .map((name) => name.textContent);`);
}

/** Waits for two animation frames, so that a screenshot shows what the DOM holds. */
function nextFrame(app) {
  return app.session.evaluate(
    'await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));',
  );
}

async function showWhole(app, selector) {
  await app.session.execute('document.querySelector(arguments[0]).scrollIntoView()', selector);
  await nextFrame(app);
}

async function choose(app, selectTestId, value) {
  await app.session.execute(
    `const select = document.querySelector('[data-testid="' + arguments[0] + '"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     setValue.call(select, arguments[1]);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    selectTestId,
    value,
  );
}

test('every workspace link shows its view; agents, an agent page and home with real spend', async (t) => {
  const api = await apiSession(service, EMAIL, password);
  await runDemoPack(api);
  const spend = await api('/v1/observability/spend?range=7d');
  const [packSpend] = spend.packs;

  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await app.waitForSelector('[data-testid="agents-count"]');
    assert.equal(await app.text('[data-testid="agents-count"]'), '5/7');

    // The terminal's view is another piece of work; every other link shows its view.
    for (const [link, view] of [
      ['nav-agents', 'agents-view'],
      ['nav-marketplace', 'marketplace-'],
      ['nav-knowledge', 'knowledge-view'],
      ['nav-packs', 'packs-view'],
      ['nav-runs', 'pack-runs-view'],
      ['nav-settings', 'settings-view'],
      ['nav-home', 'home-view'],
    ]) {
      await app.click(`[data-testid="${link}"]`);
      await app.waitForSelector(`[data-testid^="${view}"]`);
      if (link === 'nav-marketplace') await app.screenshot('marketplace');
    }

    assert.equal(await app.text('[data-testid="home-headline"]'), '5 deployed. Three waiting.');
    await waitFor(async () => (await app.text('[data-testid="spend-mtd"]')) !== null, {
      what: 'the spend figures',
    });
    assert.equal(
      await app.text('[data-testid="spend-mtd"]'),
      `$${spend.projection.mtd_cost_usd.toFixed(2)}`,
    );
    const packBlock = `[data-testid="spend-pack-${packSpend.pack_id}"]`;
    assert.match(await app.text(packBlock), new RegExp(`^${packSpend.pack_name}`));
    assert.match(
      await app.text(packBlock),
      new RegExp(`\\$${Number(packSpend.total_cost_usd).toFixed(2).replace('.', '\\.')}$`),
    );
    await showWhole(app, '[data-testid="spend-panel"]');
    await app.screenshot('home-spend');

    await app.goTo('/agents');
    await app.waitForSelector('[data-testid="agent-card"]');
    await choose(app, 'sort-agents', 'last-run');
    assert.deepEqual((await cardNames(app)).slice(0, 3), [
      'Social Media',
      'Blog Writer',
      'Code Reviewer',
    ]);
    await choose(app, 'filter-status', 'draft');
    assert.deepEqual(await cardNames(app), ['SEO Optimizer']);
    assert.equal(await app.text('[data-testid="agents-shown-count"]'), '1 / 7');
    await choose(app, 'filter-status', 'all');
    await app.screenshot('agents');

    await app.click('[data-testid="agent-card"]:nth-child(2)');
    await app.waitForSelector('[data-testid="agent-detail"]');
    assert.equal(await app.text('[data-testid="agent-name"]'), 'Blog Writer');
    assert.equal(await app.text('[data-testid="tab-runs"]'), 'Runs (2)');
    await app.click('[data-testid="tab-runs"]');
    await app.waitForSelector('[data-testid="tab-content-runs"]');
    assert.equal(
      await app.session.execute(
        'return document.querySelectorAll(\'[data-testid="run-row"]\').length',
      ),
      2,
    );
    await nextFrame(app);
    await app.screenshot('agent-runs-tab');

    // The same views in a second theme and font set.
    await choose(app, 'theme-switcher', 'ocean');
    await choose(app, 'font-switcher', 'editorial');
    await nextFrame(app);
    await app.screenshot('agent-runs-tab-ocean-editorial');
    await app.click('[data-testid="nav-agents"]');
    await app.waitForSelector('[data-testid="agent-card"]');
    await nextFrame(app);
    await app.screenshot('agents-ocean-editorial');
  });
});

test('onboarding switches the theme from a swatch and finishes on the agents', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await app.goTo('/onboarding');
    await app.waitForSelector('[data-testid="onboarding-step-1"]');
    await app.screenshot('onboarding-step-1-tangerine');
    await app.click('[data-testid="onboarding-theme-ocean"]');
    assert.equal(await app.text('[data-testid="onboarding-theme-name"]'), 'Ocean');
    const accent = await app.session.execute(
      "return getComputedStyle(document.querySelector('[data-testid=\"sidebar\"]')).getPropertyValue('--pink').trim()",
    );
    assert.equal(accent.toLowerCase(), '#0e6ba8');
    await choose(app, 'font-switcher', 'editorial');
    await app.screenshot('onboarding-step-1-ocean-editorial');

    for (let step = 0; step < 3; step += 1) await app.click('[data-testid="onboarding-skip-btn"]');
    await app.click('[data-testid="onboarding-finish-btn"]');
    await app.waitForSelector('[data-testid="agents-view"]');
    assert.equal(await app.session.execute('return location.pathname'), '/agents');
    const stored = await app.session.execute("return localStorage.getItem('ov.settings')");
    assert.equal(JSON.parse(stored).state.completed_onboarding, true);
    await app.goTo('/');
    await app.waitForSelector('[data-testid="spend-panel"]');
    await app.screenshot('home-ocean-editorial');
  });
});

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

// Runs last in this file: it stops the shared service to see the offline screen.
test('the marketplace shows the local hub page, takes its installs, and goes offline with the service', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await app.goTo('/marketplace');
    await app.waitForSelector('[data-testid="marketplace-webview"] iframe');
    const hubUrl = `${service.origin}/hub`;
    assert.deepEqual(
      await app.session.execute(
        'const view = document.querySelector("[data-testid=marketplace-webview]");' +
          'return [view.localName, view.getAttribute("src"), view.getAttribute("allowpopups")]',
      ),
      ['webview', hubUrl, 'true'],
    );

    // The banner comes and goes within moments, and the result is only logged:
    // the page records both as they happen.
    await app.session.execute(`
      window.marketplaceSeen = { banners: [], results: [] };
      new MutationObserver(() => {
        const banner = document.querySelector('[data-testid="marketplace-installing"]');
        if (banner) window.marketplaceSeen.banners.push(banner.textContent);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      const info = console.info;
      console.info = (...parts) => {
        window.marketplaceSeen.results.push(JSON.stringify(parts));
        info(...parts);
      };`);

    // A message from the app's own page is no install request.
    await app.session.execute(
      "window.postMessage({ type: 'orvel:install', url: 'https://example.org/forged' }, '*')",
    );

    const frame = await app.session.find('[data-testid="marketplace-webview"] iframe');
    await app.session.command('POST', '/frame', { id: { [ELEMENT_KEY]: frame.id } });
    await app.waitForSelector('[data-testid="hub-pack-demo-hello"] button');
    await (await app.session.find('[data-testid="hub-pack-demo-hello"] button')).click();
    await app.session.command('POST', '/frame/parent', {});
    await app.screenshot('marketplace-hub');

    const seen = await waitFor(
      () => app.session.execute('return window.marketplaceSeen.results.length > 0 && window.marketplaceSeen'),
      { what: 'the install result' },
    );
    const address = `${service.origin}/hub/packs/demo-hello`;
    assert.deepEqual([...new Set(seen.banners)], [`Installing pack from ${address}…`]);
    // The user holds demo-hello already: the service keeps that licence.
    assert.equal(seen.results.length, 1);
    const [label, result] = JSON.parse(seen.results[0]);
    assert.equal(label, '[marketplace] install result:');
    assert.deepEqual([result.pack.id, result.already_installed], ['demo-hello', true]);

    await choose(app, 'theme-switcher', 'ocean');
    await choose(app, 'font-switcher', 'editorial');
    await nextFrame(app);
    await app.screenshot('marketplace-hub-ocean-editorial');

    // Opened again within the signed-in app (a reload would need the service
    // to sign in), the view checks the hub anew.
    await service.stop();
    await app.click('[data-testid="nav-home"]');
    await app.click('[data-testid="nav-marketplace"]');
    await app.waitForSelector('[data-testid="marketplace-offline"]');
    await app.screenshot('marketplace-offline');
  });
});
