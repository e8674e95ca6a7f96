// The run dialog's live log under load and faults, in the real window against
// the real service and bridge: a log taller than the scroll range still ends
// with its last line in full view, and a service killed in the middle of a
// run and started again on the same data leaves the dialog reconnecting, then
// finishing with every line once.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'live-log@example.org';
const LOG = '[data-testid="run-pack-log"]';
const SUMMARY = '[data-testid="run-pack-summary"]';
const STATUS = '[data-testid="run-pack-status"]';

let service;
let password;
let bridge;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL, ['demo-flood', 'demo-long']);
  bridge = await startEnrolledBridge(service, EMAIL);
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
});

async function startRun(app, packId, params) {
  await app.goTo('/packs');
  await app.click(`[data-testid="pack-run-${packId}"]`);
  await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
  await (await app.session.find('[data-testid="run-pack-params"]')).type(params);
  await app.click('[data-testid="run-pack-submit"]');
}

/**
 * Where the last drawn line sits in the log box: the box's content edges
 * (without its padding), the line's edges, and the spacer's height.
 */
function lastLineGeometry(app) {
  return app.session.execute(`
    const box = document.querySelector('${LOG}');
    const lines = box.querySelectorAll('[data-stream]');
    const last = lines[lines.length - 1];
    const style = getComputedStyle(box);
    const boxRect = box.getBoundingClientRect();
    const lineRect = last.getBoundingClientRect();
    return {
      text: last.textContent,
      boxTop: boxRect.top + parseFloat(style.paddingTop),
      boxBottom: boxRect.bottom - parseFloat(style.paddingBottom),
      top: lineRect.top,
      bottom: lineRect.bottom,
      spacer: box.querySelector('.run-log-spacer').getBoundingClientRect().height,
    };`);
}

function assertFullyInView(geometry, text) {
  assert.equal(geometry.text, text);
  assert.ok(geometry.top >= geometry.boxTop - 0.5, `the last line's top is cut: ${JSON.stringify(geometry)}`);
  assert.ok(
    geometry.bottom <= geometry.boxBottom + 0.5,
    `the last line's bottom is cut: ${JSON.stringify(geometry)}`,
  );
  // Within a line of the bottom: the log ends at the bottom, not higher up.
  assert.ok(geometry.boxBottom - geometry.bottom < 20, `the log stops short: ${JSON.stringify(geometry)}`);
}

// In a log taller than the spacer's cap, the last line used to stay half
// hidden under the bottom edge, even after "Jump to latest ↓".
test('a log taller than the scroll range ends with its last line in full view', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await startRun(app, 'demo-flood', '{"lines":300000}');
    await app.waitForSelector(SUMMARY, { timeout: 120000 });
    const lastLine = 'flood line 0300000 of the demo pack';
    const following = await waitFor(
      async () => {
        const geometry = await lastLineGeometry(app);
        return geometry.text === lastLine && geometry;
      },
      { what: 'the last line to be drawn', timeout: 60000 },
    );
    assert.equal(following.spacer, 4_000_000, 'the log should be taller than the scroll range');
    assertFullyInView(following, lastLine);

    await app.session.execute(`
      const box = document.querySelector('${LOG}');
      box.scrollTop = 0;
      box.dispatchEvent(new Event('scroll'));`);
    await waitFor(
      () => app.session.execute(`return document.querySelector('${LOG} [data-stream]')?.textContent;`)
        .then((text) => text === 'flood line 0000001 of the demo pack'),
      { what: 'the first line at the top' },
    );
    const jump = await waitFor(
      () => app.session.execute(
        `return [...document.querySelectorAll('button')].some((button) => button.textContent === 'Jump to latest ↓');`,
      ),
      { what: 'the jump button' },
    );
    assert.ok(jump);
    await app.session.execute(
      `[...document.querySelectorAll('button')].find((button) => button.textContent === 'Jump to latest ↓').click();`,
    );
    const jumped = await waitFor(
      async () => {
        const geometry = await lastLineGeometry(app);
        return geometry.text === lastLine && geometry;
      },
      { what: 'the last line after the jump' },
    );
    assertFullyInView(jumped, lastLine);
    await app.screenshot('live-log-beyond-the-cap');
  });
});

// A service restart used to turn the dialog to "Error" with the engine's bare
// "Load failed"; Cancel and the clock went, and the run's end was never shown.
test('the dialog rides out the service killed and started again on the same data', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await startRun(app, 'demo-long', '{"seconds":10}');
    await waitFor(async () => (await app.text(LOG))?.includes('tick 2 of 10'), {
      what: 'the second tick',
      timeout: 30000,
    });
    await service.stop('SIGKILL');
    await waitFor(async () => (await app.text(STATUS))?.startsWith('Reconnecting…'), {
      what: 'the dialog to say it reconnects',
      timeout: 30000,
    });
    assert.ok(await app.text('[data-testid="run-pack-cancel"]'), 'Cancel stays while reconnecting');
    assert.equal(await app.text('[data-testid="run-pack-stream-error"]'), null);
    await app.screenshot('live-log-reconnecting');

    service = await startLocalService({ dataDir: service.dataDir });
    await app.waitForSelector(SUMMARY, { timeout: 90000 });
    assert.equal(await app.text(SUMMARY), '✓ Finished · exit 0');
    const lines = await waitFor(
      async () => {
        const drawn = await app.session.execute(
          `return [...document.querySelectorAll('${LOG} [data-stream]')].map((line) => line.textContent);`,
        );
        return drawn.length >= 10 && drawn;
      },
      { what: 'every tick drawn' },
    );
    assert.deepEqual(
      lines,
      Array.from({ length: 10 }, (_, index) => `tick ${index + 1} of 10`),
    );
  });
});
