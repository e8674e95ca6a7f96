// The top bar in the real window against the real service and bridge: the
// box counts the user's runs in progress and its list reopens a hidden run,
// and Ctrl+K searches, so that a pack is found and started from the keyboard.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'top-bar@example.org';
const BOX = '[data-testid="runs-in-progress"]';
const BOX_LIST = '[data-testid="runs-in-progress-list"]';
const DIALOG = '[data-testid="run-pack-dialog"]';
const SEARCH = '[data-testid="top-bar-search"]';
const RESULTS = '[data-testid="global-search-results"]';

// WebDriver's names for keys that have no character of their own.
const CONTROL = '\uE009';
const ENTER = '\uE007';
const ARROW_UP = '\uE013';
const ARROW_DOWN = '\uE015';
const ESCAPE = '\uE00C';

let service;
let password;
let bridge;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL, ['demo-hello', 'demo-long']);
  bridge = await startEnrolledBridge(service, EMAIL);
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
});

/** Presses the keys together on whatever has the focus, as a user would, and lets them go. */
function pressTogether(app, ...keys) {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = keys.toReversed().map((value) => ({ type: 'keyUp', value }));
  return app.session.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }],
  });
}

function boxLabel(app) {
  return app.session.execute(`return document.querySelector('${BOX}')?.getAttribute('aria-label')`);
}

function waitForBoxLabel(app, label) {
  return waitFor(async () => (await boxLabel(app)) === label, {
    timeout: 20000,
    what: `the box to read "${label}"`,
  });
}

/** Chooses a theme through the top bar's switcher, as a user picking it from the list does. */
async function chooseTheme(app, theme) {
  await app.click(`[data-testid="theme-switcher"] option[value="${theme}"]`);
  await waitFor(
    () => app.session.execute('return document.documentElement.dataset.theme').then((id) => id === theme),
    { what: `theme ${theme}` },
  );
}

test('the box counts a run in progress, and its list opens the hidden run in its dialog', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await waitForBoxLabel(app, '0 runs in progress');
    assert.equal(await app.text(BOX), '0');

    await app.goTo('/packs');
    await app.click('[data-testid="pack-run-demo-long"]');
    await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
    await (await app.session.find('[data-testid="run-pack-params"]')).type('{"seconds":90}');
    await app.click('[data-testid="run-pack-submit"]');
    // Starting the run is enough for the box: it does not wait for its timer.
    await waitForBoxLabel(app, '1 runs in progress');
    await app.click('[data-testid="run-pack-hide"]');
    await waitFor(async () => (await app.text(DIALOG)) === null, { what: 'the dialog to hide' });
    assert.equal(await app.text(BOX), '1');

    await app.click(BOX);
    await app.waitForSelector('[data-testid="runs-in-progress-run"]');
    const rows = await app.session.execute(
      `return [...document.querySelectorAll('[data-testid="runs-in-progress-run"]')].map((row) => row.textContent)`,
    );
    assert.equal(rows.length, 1);
    assert.match(rows[0], /^Demo: Long(Running|Dispatching|Queued)\d+:\d\d$/);
    await app.screenshot('runs-in-progress-list-tangerine');
    await chooseTheme(app, 'ocean');
    // Choosing from the switcher's list may or may not count as a press outside the box.
    if ((await app.text(BOX_LIST)) === null) await app.click(BOX);
    await app.waitForSelector(BOX_LIST);
    await app.screenshot('runs-in-progress-list-ocean');

    await app.click('[data-testid="runs-in-progress-run"]');
    await app.waitForSelector('[data-testid="run-pack-cancel"]');
    assert.equal(await app.text(`${DIALOG} .run-dialog-title`), 'Run · Demo: Long');
    assert.equal(await app.text(BOX_LIST), null);
    await waitFor(async () => /tick \d+ of 90/.test((await app.text('[data-testid="run-pack-log"]')) ?? ''), {
      what: 'the reopened run to stream its ticks',
    });

    // Ending the run in this window takes it off the count at once.
    await app.click('[data-testid="run-pack-cancel"]');
    await waitForBoxLabel(app, '0 runs in progress');
    await app.click('[data-testid="run-pack-done"]');
    await app.click(BOX);
    await app.waitForSelector('[data-testid="pack-runs-view"]');
    assert.equal(await app.session.execute('return location.pathname'), '/runs');
  });
});

test('Ctrl+K focuses the search, and Enter on a pack found by name opens its run dialog', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    const placeholder = await app.session.execute(`return document.querySelector('${SEARCH}').placeholder`);
    assert.equal(placeholder, 'Search agents, packs... (CTRL+K)');

    await app.click('[data-testid="nav-packs"]');
    await pressTogether(app, CONTROL, 'k');
    assert.equal(await app.session.execute(`return document.activeElement?.dataset.testid`), 'top-bar-search');

    const field = await app.session.find(SEARCH);
    await field.type('demo: long');
    await waitFor(
      () => app.session.execute(`return document.querySelector('${RESULTS} [data-kind="pack"]') !== null`),
      { what: 'the pack among the results' },
    );
    const first = await app.session.execute(
      `const item = document.querySelector('${RESULTS} [data-testid="global-search-result"]');
       return [item.dataset.kind, item.dataset.id, item.getAttribute('aria-selected')]`,
    );
    assert.deepEqual(first, ['pack', 'demo-long', 'true']);
    await app.screenshot('global-search-results-tangerine');

    // Escape closes the list and an arrow opens it again, as the field's keyboard promises.
    await field.type(ESCAPE);
    assert.equal(await app.session.execute(`return document.querySelector('${RESULTS}').hidden`), true);
    await field.type(ARROW_DOWN);
    assert.equal(await app.session.execute(`return document.querySelector('${RESULTS}').hidden`), false);
    // Down then up comes back to the first result, however many runs of the pack are listed after it.
    await field.type(ARROW_UP);
    assert.equal(
      await app.session.execute(`return document.querySelector('${RESULTS} [aria-selected="true"]').dataset.id`),
      'demo-long',
    );
    await field.type(ENTER);
    await app.waitForSelector('[data-testid="run-pack-params"]');
    assert.equal(await app.text(`${DIALOG} .run-dialog-title`), 'Run · Demo: Long');
    await app.click('[data-testid="run-pack-close"]');

    // The same search in a second theme, for the screenshot; a theme found by the search is applied.
    await pressTogether(app, CONTROL, 'k');
    await field.type('ocean');
    await app.waitForSelector(`${RESULTS} [data-kind="theme"][data-id="ocean"]`);
    await field.type(ENTER);
    await waitFor(
      () => app.session.execute('return document.documentElement.dataset.theme').then((id) => id === 'ocean'),
      { what: 'the ocean theme' },
    );
    await pressTogether(app, CONTROL, 'k');
    await field.type('demo');
    await app.waitForSelector(`${RESULTS} [data-kind="pack"]`);
    await app.screenshot('global-search-results-ocean');
  });
});
