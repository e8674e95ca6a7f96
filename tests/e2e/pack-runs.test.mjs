// The main road in the real window, against the real service and a real
// bridge daemon on loopback: a pack runs from the Packs view to its outcome,
// its output arrives live, and Runs finds it again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { grantPacks, startEnrolledBridge } from './lib/bridge.mjs';
import { waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'runner@example.org';
const DIALOG = '[data-testid="run-pack-dialog"]';
const SUMMARY = '[data-testid="run-pack-summary"]';

let service;
let password;
let bridge;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
  grantPacks(service, EMAIL);
  bridge = await startEnrolledBridge(service, EMAIL);
});

after(async () => {
  await bridge?.daemon.stop();
  await service?.stop();
});

/** The log's drawn lines with their stream and colour. */
function drawnLines(app) {
  return app.session.execute(`
    return [...document.querySelectorAll('[data-testid="run-pack-log"] [data-stream]')].map(
      (line) => ({ text: line.textContent, stream: line.dataset.stream, colour: getComputedStyle(line).color }));`);
}

/**
 * The log once it holds `count` lines: lines are drawn on the next animation
 * frame, so they may follow the outcome box by a moment.
 */
function logLines(app, count) {
  return waitFor(
    async () => {
      const lines = await drawnLines(app);
      return lines.length === count && lines;
    },
    { what: `${count} log lines` },
  );
}

async function openRunDialog(app, packId) {
  await app.goTo('/packs');
  await app.click(`[data-testid="pack-run-${packId}"]`);
  await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
}

/** Runs a pack from its card and waits for the outcome box. */
async function runPack(app, packId, params) {
  await openRunDialog(app, packId);
  if (params !== undefined) {
    await (await app.session.find('[data-testid="run-pack-params"]')).type(params);
  }
  await app.click('[data-testid="run-pack-submit"]');
  await app.waitForSelector(SUMMARY, { timeout: 30000 });
  return app.text(SUMMARY);
}

async function closeDialog(app) {
  await app.click('[data-testid="run-pack-done"]');
  await waitFor(async () => (await app.text(DIALOG)) === null, { what: 'the dialog to close' });
}

test('demo-hello runs to its outcome, and Runs reopens it with the same lines', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await app.goTo('/packs');
    await app.waitForSelector('[data-testid="pack-card-demo-hello"]');
    await app.screenshot('packs-view');

    assert.equal(await runPack(app, 'demo-hello'), '✓ Finished · exit 0');
    const lines = await logLines(app, 4);
    assert.deepEqual(lines.map((line) => line.text).slice(0, 1), ['Hello from the Orvel demo pack.']);
    assert.equal(lines.at(-1).text, 'Goodbye.');
    assert.ok(lines.every((line) => line.stream === 'stdout' && line.colour === 'rgb(215, 215, 215)'));
    assert.match(await app.text('[data-testid="run-pack-status"]'), /^Finished · \d+:\d\d$/);
    await app.screenshot('run-dialog-finished');
    await closeDialog(app);

    await app.goTo('/runs');
    await app.waitForSelector('[data-testid^="pack-run-row-"]');
    await app.click('[data-testid^="pack-run-row-"]');
    await app.waitForSelector(SUMMARY);
    assert.equal(await app.text(SUMMARY), '✓ Finished · exit 0');
    assert.deepEqual(await logLines(app, lines.length), lines);
  });
});

test('demo-fail shows red error output, demo-echo its params, demo-long stops on Cancel', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    // The second theme, so the screenshots show the views in both.
    await app.click('[data-testid="theme-switcher"] option[value="plum"]');

    assert.equal(await runPack(app, 'demo-fail'), '✕ Failed · exit 2');
    const failed = await logLines(app, 2);
    const errorLine = failed.find((line) => line.stream === 'stderr');
    assert.equal(errorLine?.text, 'demo-fail: something went wrong on purpose');
    assert.equal(errorLine?.colour, 'rgb(255, 138, 138)');
    await app.screenshot('run-dialog-failed-plum');
    await closeDialog(app);

    assert.equal(await runPack(app, 'demo-echo', '{"a":1}'), '✓ Finished · exit 0');
    assert.deepEqual(
      (await logLines(app, 2)).map((line) => line.text),
      ['Parameters: {"a":1}', 'a = 1'],
    );
    await closeDialog(app);

    await openRunDialog(app, 'demo-long');
    await app.click('[data-testid="run-pack-submit"]');
    await waitFor(async () => (await drawnLines(app)).length > 0, { what: 'the first tick' });
    await app.screenshot('run-dialog-streaming-plum');
    await app.click('[data-testid="run-pack-cancel"]');
    await app.waitForSelector(SUMMARY, { timeout: 20000 });
    assert.match(await app.text(SUMMARY), /^✕ Cancelled/);
    await closeDialog(app);
  });
});

test('a run on a bridge that has gone offline gives the bridge-offline text', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await openRunDialog(app, 'demo-hello');
    await bridge.daemon.stop();
    await waitFor(() => !bridge.run(['bridge', 'status']).stdout.includes('Connected.'), {
      what: 'the bridge to go offline',
    });
    await app.click('[data-testid="run-pack-submit"]');
    await app.waitForSelector('[data-testid="run-pack-stream-error"]');
    assert.equal(
      await app.text('[data-testid="run-pack-stream-error"]'),
      'Bridge offline — start your daemon from Settings, then retry.',
    );
    bridge.daemon = await bridge.start();
  });
});
