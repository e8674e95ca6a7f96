// Desktop notifications in the real window, against the real service and a
// real bridge, with a stand-in for the desktop's notification service on a
// private session bus: a run that ends while the window is in the background
// is announced with its pack's name and outcome, whether its dialog is open
// or hidden, and clicking the notice raises the window on that run.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { buildDirectory, withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { startProcess, waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'notices@example.org';
const DIALOG = '[data-testid="run-pack-dialog"]';
const SUMMARY = '[data-testid="run-pack-summary"]';
const standInBinary = join(buildDirectory, 'host', 'tests', 'notification_stand_in');

let service;
let password;
let bridge;
let bus;
let notices;

/** A session bus of the test's own, so no desktop's notification service answers. */
async function startPrivateBus() {
  const daemon = startProcess('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1']);
  const address = await waitFor(() => daemon.output().match(/^(unix:\S+)$/m)?.[1], {
    what: 'the private session bus',
  });
  return { address, stop: () => daemon.stop() };
}

/** The stand-in notification service: each Notify it answered, and clicks on its notices. */
async function startNotificationService(address) {
  const process = startProcess(standInBinary, [], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...globalThis.process.env, DBUS_SESSION_BUS_ADDRESS: address },
  });
  await waitFor(() => /^ready$/m.test(process.output()), { what: 'the stand-in notification service' });
  const records = () =>
    process
      .output()
      .split('\n')
      .filter((line) => line.startsWith('{"'))
      .map((line) => JSON.parse(line))
      .filter((record) => record.summary !== undefined);
  return {
    records,
    click: (id) => process.child.stdin.write(`click ${id}\n`),
    stop: async () => {
      process.child.stdin.end();
      await process.stop();
    },
  };
}

/**
 * Gives the keyboard focus to another X window, so the app's window is in the
 * background: the driven window claims the focus whenever the driver acts, so
 * the test focuses the other window after its last action on the page.
 */
async function focusAnotherWindow() {
  const other = startProcess('xev', ['-geometry', '40x40+0+0']);
  const window = await waitFor(
    () =>
      spawnSync('xdotool', ['search', '--name', 'Event Tester'], { encoding: 'utf8', timeout: 5000 })
        .stdout.trim()
        .split('\n')[0],
    { what: 'the other window' },
  );
  spawnSync('xdotool', ['windowfocus', '--sync', window], { timeout: 5000 });
  return other;
}

function windowHasFocus(app) {
  return app.session.execute('return document.hasFocus()');
}

/** The window learns of the lost focus from the X server a moment later. */
function windowInBackground(app) {
  return waitFor(async () => (await windowHasFocus(app)) === false, { what: 'the window to lose the focus' });
}

/** Starts demo-long for a few seconds from its card; yields the pack's name as the dialog shows it. */
async function startShortRun(app, seconds) {
  await app.goTo('/packs');
  await app.click('[data-testid="pack-run-demo-long"]');
  await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
  await (await app.session.find('[data-testid="run-pack-params"]')).type(`{"seconds":${seconds}}`);
  await app.click('[data-testid="run-pack-submit"]');
  await app.waitForSelector('[data-testid="run-pack-hide"]');
  const title = await app.session.execute(
    `return document.querySelector('${DIALOG} .run-dialog-title').textContent`,
  );
  return title.replace(/^Run · /, '');
}

function noticeAfter(count) {
  return waitFor(() => notices.records()[count], { timeout: 40000, what: `desktop notice ${count + 1}` });
}

before(async () => {
  bus = await startPrivateBus();
  notices = await startNotificationService(bus.address);
  service = await startLocalService();
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL, ['demo-long']);
  bridge = await startEnrolledBridge(service, EMAIL);
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
  await notices?.stop();
  await bus?.stop();
});

test('a run that ends in the background is announced, and its notice raises the window on the run', async (t) => {
  await withApp(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus.address } }, async (app) => {
    await signIn(app, EMAIL, password);

    // The dialog stays open and sees the end itself.
    const packName = await startShortRun(app, 6);
    const thief = await focusAnotherWindow();
    try {
      await windowInBackground(app);
      const shown = await noticeAfter(0);
      assert.deepEqual(
        {
          app_name: shown.app_name,
          summary: shown.summary,
          body: shown.body,
          actions: shown.actions,
          desktop_entry: shown.desktop_entry,
        },
        {
          app_name: 'Orvel AI',
          summary: packName,
          body: '✓ Finished · exit 0',
          actions: ['default', 'Open'],
          desktop_entry: 'ai.orvel.desktop',
        },
      );
    } finally {
      await thief.stop();
    }
    assert.equal(await app.text(SUMMARY), '✓ Finished · exit 0');
    await app.click('[data-testid="run-pack-done"]');

    // A hidden run has no dialog: the window reads it again until it ends.
    await startShortRun(app, 8);
    await app.click('[data-testid="run-pack-hide"]');
    await waitFor(async () => (await app.text(DIALOG)) === null, { what: 'the dialog to hide' });
    const other = await focusAnotherWindow();
    try {
      await windowInBackground(app);
      const hidden = await noticeAfter(1);
      assert.equal(hidden.summary, packName);
      assert.equal(hidden.body, '✓ Finished · exit 0');

      // The click: the window comes to the front with that run's dialog.
      notices.click(hidden.id);
      await app.waitForSelector(SUMMARY, { timeout: 20000 });
      assert.equal(await app.text(SUMMARY), '✓ Finished · exit 0');
      await waitFor(() => windowHasFocus(app), { what: 'the window to be raised' });
      // The hidden run was the eight-second one; the first counted to six.
      await waitFor(
        async () => (await app.text('[data-testid="run-pack-log"]'))?.includes('tick 8 of 8'),
        { what: "the hidden run's log" },
      );
      await app.screenshot('notice-opened-run');
    } finally {
      await other.stop();
    }
    assert.equal(notices.records().length, 2);
  });
});

test('the notification switch, the budget field and the plan panel in two themes', async (t) => {
  await withApp(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus.address } }, async (app) => {
    await signIn(app, EMAIL, password);
    await app.waitForSelector('[data-testid="plan-spend"]');
    await waitFor(async () => (await app.text('[data-testid="plan-spend"]'))?.endsWith('this month'), {
      what: 'the month’s spend without a budget',
    });

    // Manage Plan leads to the budget field, focused.
    await app.click('[data-testid="manage-plan"]');
    await app.waitForSelector('[data-testid="monthly-budget-input"]');
    await waitFor(
      () => app.session.execute('return document.activeElement?.dataset.testid === "monthly-budget-input"'),
      { what: 'the budget field to have the focus' },
    );
    assert.equal(
      await app.session.execute('return document.querySelector(\'[data-testid="desktop-notices-switch"]\').checked'),
      true,
    );
    await app.screenshot('notice-settings-no-budget-tangerine');

    await (await app.session.find('[data-testid="monthly-budget-input"]')).type('5\uE007'); // Enter
    await waitFor(async () => /^\$\d+\.\d\d \/ \$5\.00$/.test(await app.text('[data-testid="plan-spend"]')), {
      what: 'the spend against the budget',
    });
    await app.screenshot('notice-settings-budget-tangerine');

    await app.click('[data-testid="theme-switcher"] option[value="plum"]');
    await app.click('[data-testid="desktop-notices-switch"]');
    assert.equal(
      await app.session.execute('return document.querySelector(\'[data-testid="desktop-notices-switch"]\').checked'),
      false,
    );
    await app.screenshot('notice-settings-budget-plum');
  });
});
