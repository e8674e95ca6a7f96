// "Run again" in the real window, against the real service and a real bridge
// daemon on loopback: a run started again from its finished dialog and from
// run history has the same pack, parameters and bridge in the service's own
// records; history rows name the pack, the duration and the bridge's host;
// with the bridge gone, "Run again" asks for a bridge with the parameters
// filled in. The home view marks its sample figures.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { withApp } from "./lib/app.mjs";
import { grantPacks, startEnrolledBridge } from "./lib/bridge.mjs";
import { waitFor } from "./lib/processes.mjs";
import { apiSession, signIn, startLocalService } from "./lib/service.mjs";

const EMAIL = "again@example.org";
const DIALOG = '[data-testid="run-pack-dialog"]';
const SUMMARY = '[data-testid="run-pack-summary"]';
const PARAMS = { greeting: "hello again", times: 2 };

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

async function chooseTheme(app, theme) {
  await app.session.execute(
    `const select = document.querySelector('[data-testid="theme-switcher"]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     setValue.call(select, arguments[0]);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    theme,
  );
}

/** Waits for two animation frames, so that a screenshot shows what the DOM holds. */
async function screenshot(app, name) {
  await app.session.evaluate(
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  );
  await app.screenshot(name);
}

/** The user's runs, newest first, as the service records them. */
async function serviceRuns(api) {
  return (await api("/v1/pack-runs")).items;
}

/** Waits until the service holds `count` runs, the newest of them over, and gives them. */
function runsOnceOver(api, count) {
  return waitFor(
    async () => {
      const runs = await serviceRuns(api);
      return runs.length === count && runs[0].finished_at !== null && runs;
    },
    { what: `${count} runs, the newest over`, timeout: 30000 },
  );
}

/** What must stay the same from one run to the next. */
const repeated = (run) => ({
  pack_id: run.pack_id,
  license_id: run.license_id,
  params: run.params,
  bridge_instance_id: run.bridge_instance_id,
});

async function waitForOutcome(app) {
  await app.waitForSelector(SUMMARY, { timeout: 30000 });
  return app.text(SUMMARY);
}

async function closeDialog(app) {
  await app.click('[data-testid="run-pack-done"]');
  await waitFor(async () => (await app.text(DIALOG)) === null, {
    what: "the dialog to close",
  });
}

/** The texts of a history row's pack, duration and bridge. */
function rowTexts(app, runId) {
  return app.session.execute(
    `const row = document.querySelector('[data-testid="pack-run-row-' + arguments[0] + '"]');
     if (row === null) return null;
     const text = (id) => row.querySelector('[data-testid="' + id + '"]')?.textContent ?? null;
     return { pack: text('run-row-pack'), duration: text('run-row-duration'), bridge: text('run-row-bridge') };`,
    runId,
  );
}

/** Clicks "Run again" on the row of `runId`. */
function rerunRow(app, runId) {
  return app.session.execute(
    `const row = document.querySelector('[data-testid="pack-run-row-' + arguments[0] + '"]');
     row.parentElement.querySelector('[data-testid="run-row-rerun"]').click();`,
    runId,
  );
}

test("Run again from the dialog and from history repeats the pack, its parameters and its bridge", async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    const api = await apiSession(service, EMAIL, password);
    const [onlineBridge] = (await api("/v1/bridges")).filter(
      (entry) => entry.status === "online",
    );
    assert.ok(onlineBridge, "the enrolled bridge is online");
    const packName = (await api("/v1/licenses")).find(
      (entry) => entry.pack.id === "demo-echo",
    ).pack.name;

    await app.goTo("/packs");
    await app.click('[data-testid="pack-run-demo-echo"]');
    await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
    await (
      await app.session.find('[data-testid="run-pack-params"]')
    ).type(JSON.stringify(PARAMS));
    await app.click('[data-testid="run-pack-submit"]');
    assert.equal(await waitForOutcome(app), "✓ Finished · exit 0");
    const [first] = await runsOnceOver(api, 1);
    assert.deepEqual(first.params, PARAMS);
    assert.equal(first.bridge_instance_id, onlineBridge.id);
    await app.waitForSelector('[data-testid="run-pack-rerun"]');
    await screenshot(app, "run-again-dialog-finished-tangerine");

    // From the finished dialog: the new run shows in the dialog, to its end.
    await app.click('[data-testid="run-pack-rerun"]');
    const fromDialog = await runsOnceOver(api, 2);
    assert.notEqual(fromDialog[0].id, first.id);
    assert.deepEqual(repeated(fromDialog[0]), repeated(first));
    assert.equal(await waitForOutcome(app), "✓ Finished · exit 0");
    assert.match(await app.text('[data-testid="run-pack-log"]'), /hello again/);
    await closeDialog(app);

    // History names each run's pack, its length and its bridge's host.
    await app.goTo("/runs");
    await app.waitForSelector(
      `[data-testid="pack-run-row-${fromDialog[0].id}"]`,
    );
    for (const run of fromDialog) {
      const texts = await rowTexts(app, run.id);
      assert.equal(texts.pack, packName);
      assert.match(texts.duration, /^\d+:\d\d$/);
      assert.equal(texts.bridge, onlineBridge.hostname);
    }
    await screenshot(app, "run-again-history-tangerine");

    // From a history row: the earliest run, not the newest, is the one repeated.
    await rerunRow(app, first.id);
    const fromHistory = await runsOnceOver(api, 3);
    assert.deepEqual(repeated(fromHistory[0]), repeated(first));
    assert.equal(await waitForOutcome(app), "✓ Finished · exit 0");
    await chooseTheme(app, "plum");
    await app.waitForSelector('[data-testid="run-pack-rerun"]');
    await screenshot(app, "run-again-dialog-finished-plum");
    await closeDialog(app);
    await app.waitForSelector(
      `[data-testid="pack-run-row-${fromHistory[0].id}"]`,
    );
    await screenshot(app, "run-again-history-plum");
  });
});

test("the home view marks its sample figures, in two themes", async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await app.goTo("/");
    await app.waitForSelector(
      '[data-testid="home-view"] [data-testid="sample-chip"]',
    );
    const chipsIn = (selector) =>
      app.session.execute(
        "return document.querySelector(arguments[0]).querySelectorAll('[data-testid=\"sample-chip\"]').length",
        selector,
      );
    assert.equal(await chipsIn('[data-testid="dispatch-feed"]'), 1);
    assert.equal(await chipsIn('[data-testid="stat-cards"]'), 4);
    assert.equal(await chipsIn('[data-testid="spend-panel"]'), 0);
    await screenshot(app, "home-sample-chips-tangerine");
    await chooseTheme(app, "phosphor");
    await screenshot(app, "home-sample-chips-phosphor");
  });
});

// Last, since it takes the bridge away.
test("with its bridge offline, Run again asks for a bridge with the parameters filled in", async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    const api = await apiSession(service, EMAIL, password);
    const [newest] = await serviceRuns(api);
    await bridge.daemon.stop();
    await waitFor(
      () => !bridge.run(["bridge", "status"]).stdout.includes("Connected."),
      {
        what: "the bridge to go offline",
      },
    );
    await app.goTo("/runs");
    await app.waitForSelector(`[data-testid="pack-run-row-${newest.id}"]`);
    await rerunRow(app, newest.id);
    await app.waitForSelector('[data-testid="run-pack-no-bridge"]');
    const params = await app.session.execute(
      "return document.querySelector('[data-testid=\"run-pack-params\"]').value",
    );
    assert.deepEqual(JSON.parse(params), newest.params);
    assert.equal((await serviceRuns(api)).length, 3, "no run was started");
  });
});
