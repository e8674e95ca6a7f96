// Measures the run-pack dialog's live log under demo-flood in the real
// window: the time from "Run pack" to the last line drawn, how long after the
// service ended the run the last line was drawn, the longest gap between
// animation frames while lines stream in (with a scroll to the top and back
// in the middle), and the web process's memory before, with the dialog open
// and after it closed. A report, not a test: it prints figures and asserts
// nothing.
import { readFileSync, readdirSync } from "node:fs";

import { startApp } from "../../tests/e2e/lib/app.mjs";
import {
  grantPacks,
  startEnrolledBridge,
} from "../../tests/e2e/lib/bridge.mjs";
import { waitFor } from "../../tests/e2e/lib/processes.mjs";
import { signIn, startLocalService } from "../../tests/e2e/lib/service.mjs";

const LINES = Number(process.env.BENCH_FLOOD_LINES ?? 1_000_000);
// BENCH_FLOOD_SCREENSHOTS=1 saves the window while the lines stream, once the
// run is over and once the dialog is closed (in tests/e2e/artifacts); taking
// them costs frames, so the figures of such a run are not comparable.
const SCREENSHOTS = process.env.BENCH_FLOOD_SCREENSHOTS === "1";
const EMAIL = "bench@example.org";

/** Proportional set size of every web content process, in MiB. */
function webProcessPss() {
  let kib = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (!command.includes("WebKitWebProcess")) continue;
      const rollup = readFileSync(`/proc/${entry}/smaps_rollup`, "utf8");
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // The process ended while it was being read.
    }
  }
  return kib / 1024;
}

// Runs in the page: watches frames and the log until the last line is drawn.
const MEASURE_IN_PAGE = `
  const [lastLine] = args;
  // The log exists only once the run has started.
  const log = () => document.querySelector('[data-testid="run-pack-log"]');
  const drawn = () => log()?.querySelectorAll('[data-stream]') ?? [];
  const drawnLast = () => [...drawn()].at(-1)?.textContent;
  const gaps = [];
  let scrollGap = 0;
  const start = performance.now();
  let previous = start;
  let scrolled = 'no';
  // The time the page spends taking in one update: from the start of the
  // frame (this loop's callback runs first in it) to the page telling the
  // stream's worker that it has drawn the update.
  const updateTimes = [];
  let frameStart = 0;
  const realPostMessage = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    const taken = performance.now() - frameStart;
    // A page that draws no frame takes updates on a timer instead: not counted.
    if (message?.type === 'drawn' && taken < 500) updateTimes.push(taken);
    return realPostMessage.call(this, message, ...rest);
  };
  document.querySelector('[data-testid="run-pack-submit"]').click();
  // The figures are left on the page for the driver to collect: a run of a
  // million lines outlasts a single driver request.
  const resolve = (figures) => {
    window.floodFigures = figures;
  };
  {
    const frame = (now) => {
      frameStart = performance.now();
      gaps.push(now - previous);
      if (scrolled !== 'no') scrollGap = Math.max(scrollGap, now - previous);
      previous = now;
      const count = drawn().length;
      window.floodProgress = { scrolled, count, last: drawnLast(), at: now - start };
      if (scrolled === 'no' && count > 0 && now - start > 1500) {
        log().scrollTop = 0;
        scrolled = 'top';
      } else if (scrolled === 'top' && now - start > 2500) {
        const jump = [...document.querySelectorAll('button')].find(
          (button) => button.textContent === 'Jump to latest ↓',
        );
        // On a busy machine the button may come a frame or more after the scroll.
        if (jump !== undefined) {
          jump.click();
          scrolled = 'back';
        }
      }
      if (drawnLast() === lastLine) {
        Worker.prototype.postMessage = realPostMessage;
        gaps.sort((a, b) => a - b);
        updateTimes.sort((a, b) => a - b);
        resolve({
          lastLineAt: Date.now(),
          toLastLine: now - start,
          frames: gaps.length,
          largestGap: gaps.at(-1),
          p99Gap: gaps[Math.floor(gaps.length * 0.99)],
          largestGapAroundScroll: scrollGap,
          updates: updateTimes.length,
          medianUpdate: updateTimes[Math.floor(updateTimes.length / 2)] ?? 0,
          largestUpdate: updateTimes.at(-1) ?? 0,
        });
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }`;

/** The service's session for the bench user, to watch the run from outside the window. */
async function serviceSession(origin, password) {
  const login = await fetch(`${origin}/auth/jwt/login`, {
    method: "POST",
    body: new URLSearchParams({ username: EMAIL, password }),
  });
  const cookie = (login.headers.get("set-cookie") ?? "").split(";")[0] ?? "";
  return async (path) => {
    const response = await fetch(`${origin}${path}`, {
      headers: { Cookie: cookie },
    });
    return response.json();
  };
}

const TERMINAL = new Set([
  "finished",
  "failed",
  "cancelled",
  "timed_out",
  "error",
]);

/** Polls the service until the newest run is over; yields when that was seen, in ms since the epoch. */
async function serviceEnd(api) {
  for (;;) {
    const runs = await api("/v1/pack-runs");
    const list = Array.isArray(runs) ? runs : (runs.items ?? runs.runs ?? []);
    const newest = list[0];
    if (newest !== undefined && TERMINAL.has(newest.status)) return Date.now();
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Runs in the page once the whole log is drawn: opens Find, types a text
// found once near the end, and times the first answer and the frames meanwhile.
const FIND_IN_PAGE = `
  const [query] = args;
  [...document.querySelectorAll('button')].find((button) => button.textContent === 'Find').click();
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const input = document.querySelector('[data-testid="run-pack-find-input"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const start = performance.now();
  let previous = start;
  let largestGap = 0;
  setValue.call(input, query);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return await new Promise((resolve) => {
    const frame = (now) => {
      largestGap = Math.max(largestGap, now - previous);
      previous = now;
      const status = document.querySelector('[data-testid="run-pack-find-status"]')?.textContent ?? '';
      if (status !== '') resolve({ firstAnswer: now - start, status, largestGap });
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });`;

const service = await startLocalService();
const password = service.addUser(EMAIL);
grantPacks(service, EMAIL, ["demo-flood"]);
const bridge = await startEnrolledBridge(service, EMAIL);
const app = await startApp();
try {
  await signIn(app, EMAIL, password);
  await app.goTo("/packs");
  await app.waitForSelector('[data-testid="pack-run-demo-flood"]');
  await (await app.session.find('[data-testid="pack-run-demo-flood"]')).click();
  await app.waitForSelector('[data-testid="run-pack-bridge-info"]');
  await (
    await app.session.find('[data-testid="run-pack-params"]')
  ).type(`{"lines":${LINES}}`);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const before = webProcessPss();
  const lastLine = `flood line ${String(LINES).padStart(7, "0")} of the demo pack`;
  const api = await serviceSession(service.origin, password);
  await app.session.evaluate(MEASURE_IN_PAGE, lastLine);
  const runEnded = serviceEnd(api);
  const streaming = SCREENSHOTS
    ? new Promise((resolve) => setTimeout(resolve, 6000)).then(() =>
        app.screenshot("log-flood-streaming"),
      )
    : undefined;
  const progress = setInterval(async () => {
    const seen = await app.session
      .execute(
        `const lines = document.querySelectorAll('[data-testid="run-pack-log"] [data-stream]');
         return document.querySelector('[data-testid="run-pack-status"]')?.textContent + ' | ' +
           lines[lines.length - 1]?.textContent + ' | ' + JSON.stringify(window.floodProgress);`,
      )
      .catch((error) => error.message);
    console.log(`  … ${seen}`);
  }, 10_000);
  const figures = await waitFor(
    () => app.session.execute("return window.floodFigures"),
    {
      timeout: 600_000,
      interval: 1000,
      what: "the last line to be drawn",
    },
  ).finally(() => clearInterval(progress));
  await waitFor(() => app.text('[data-testid="run-pack-summary"]'), {
    timeout: 120_000,
  });
  const endedOnService = await runEnded;
  if (SCREENSHOTS) {
    await streaming;
    await app.screenshot("log-flood-finished");
  }
  const after = webProcessPss();
  const outcome = await app.text('[data-testid="run-pack-summary"]');
  const nearTheEnd = `flood line ${String(Math.max(1, LINES - 1)).padStart(7, "0")} of`;
  const find = await app.session
    .evaluate(FIND_IN_PAGE, nearTheEnd)
    .catch((error) => ({
      error: error.message,
    }));
  await (await app.session.find('[data-testid="run-pack-done"]')).click();
  await waitFor(
    async () => (await app.text('[data-testid="run-pack-dialog"]')) === null,
  );
  // The engine frees the closed dialog's memory on its next collections.
  await app.session.execute(
    "return new Promise((resolve) => setTimeout(resolve, 5000));",
  );
  const closed = webProcessPss();
  if (SCREENSHOTS) await app.screenshot("log-flood-closed");
  console.log(`lines: ${LINES}`);
  console.log(
    `"Run pack" to the last line drawn: ${(figures.toLastLine / 1000).toFixed(2)} s`,
  );
  console.log(
    `frames: ${figures.frames}; largest gap ${figures.largestGap.toFixed(1)} ms, ` +
      `99th percentile ${figures.p99Gap.toFixed(1)} ms, ` +
      `largest after the scroll to the top and back ${figures.largestGapAroundScroll.toFixed(1)} ms`,
  );
  console.log(
    `page's time to take in an update, from the frame's start: median ` +
      `${figures.medianUpdate.toFixed(1)} ms, largest ${figures.largestUpdate.toFixed(1)} ms ` +
      `(${figures.updates} updates)`,
  );
  console.log(
    `last line drawn ${((figures.lastLineAt - endedOnService) / 1000).toFixed(2)} s after the ` +
      `service ended the run (polled every 25 ms)`,
  );
  console.log(
    `web process PSS: ${before.toFixed(1)} MiB before, ${after.toFixed(1)} MiB with the whole log ` +
      `(+${(after - before).toFixed(1)} MiB), ${closed.toFixed(1)} MiB 5 s after the dialog closed ` +
      `(+${(closed - before).toFixed(1)} MiB)`,
  );
  console.log(
    find.error === undefined
      ? `Find "${nearTheEnd}": first answer (${find.status}) in ${find.firstAnswer.toFixed(0)} ms, ` +
          `largest frame gap meanwhile ${find.largestGap.toFixed(1)} ms`
      : `Find: not offered by this build (${find.error.split("\n")[0]})`,
  );
  console.log(`outcome: ${outcome}`);
} finally {
  await app.stop();
  await bridge.daemon.stop();
  await service.stop();
}
