import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { freePort, startProcess, temporaryHome, waitFor } from './processes.mjs';
import { Session } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repositoryRoot = resolve(here, '..', '..', '..');
export const buildDirectory = resolve(repositoryRoot, process.env.ORVEL_BUILD_DIR ?? 'build');
export const appBinary = join(buildDirectory, 'host', 'orvel-ai-desktop');
export const artifactsDirectory = join(repositoryRoot, 'tests', 'e2e', 'artifacts');
export const APP_ORIGIN = 'orvel://localhost';

/**
 * The real desktop app, started by WebKitWebDriver in a home of its own.
 * Pass the same `home` to a second `startApp` to see what survives a restart,
 * and `binary` to start another build of the app, such as an installed one.
 */
export async function startApp({ home = temporaryHome(), env = {}, binary = appBinary } = {}) {
  const port = await freePort();
  const driver = startProcess('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...home, ...env },
  });
  const baseUrl = `http://127.0.0.1:${port}`;
  await waitFor(() => fetch(`${baseUrl}/status`).then((response) => response.ok), {
    what: 'WebKitWebDriver',
  });
  let session;
  try {
    session = await Session.create(baseUrl, {
      'webkitgtk:browserOptions': { binary, args: [] },
    });
  } catch (error) {
    await driver.stop();
    throw new Error(`${error.message}\n${driver.output()}`);
  }
  await session.setTimeouts({ script: 30000, pageLoad: 30000, implicit: 0 });
  const app = new App(session, driver, home);
  await app.waitForShellOrView();
  return app;
}

export class App {
  constructor(session, driver, home) {
    this.session = session;
    this.driver = driver;
    this.home = home;
  }

  /** Waits until the UI has mounted something into #root. */
  waitForShellOrView() {
    return waitFor(
      () => this.session.execute('return document.getElementById("root")?.childElementCount > 0'),
      { what: 'the UI to mount' },
    );
  }

  waitForSelector(selector, options = {}) {
    return waitFor(
      () => this.session.execute('return document.querySelector(arguments[0]) !== null', selector),
      { what: selector, ...options },
    );
  }

  /** Waits for the element, then clicks it as a user would. */
  async click(selector) {
    await this.waitForSelector(selector);
    await (await this.session.find(selector)).click();
  }

  /** The element's text, or null when absent. */
  text(selector) {
    return this.session.execute(
      'const element = document.querySelector(arguments[0]); return element ? element.textContent : null',
      selector,
    );
  }

  /** Client-side navigation through the history interface, as a link click does. */
  goTo(path) {
    return this.session.execute(
      'history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));',
      path,
    );
  }

  /** Loads the path afresh from the host, as a reload on that path does. */
  async load(path) {
    await this.session.navigate(`${APP_ORIGIN}${path}`);
    await this.waitForShellOrView();
  }

  async screenshot(name) {
    mkdirSync(artifactsDirectory, { recursive: true });
    const file = join(artifactsDirectory, `${name.replace(/[^a-z0-9-]+/gi, '-')}.png`);
    writeFileSync(file, await this.session.screenshot());
    return file;
  }

  async stop() {
    await this.session.delete();
    await this.driver.stop();
  }
}

/**
 * Runs `body` with a started app and always stops it; a failure leaves a
 * screenshot of the window in tests/e2e/artifacts named after the test.
 */
export async function withApp(testContext, options, body) {
  const app = await startApp(options);
  try {
    return await body(app);
  } catch (error) {
    const file = await app.screenshot(testContext.name).catch(() => null);
    if (file) error.message += `\n(screenshot: ${file})`;
    throw error;
  } finally {
    await app.stop();
  }
}

/**
 * A home whose default web browser is a script that records each address it
 * is asked to open, so no real browser starts.
 */
export function homeWithRecordingBrowser(prefix) {
  const home = temporaryHome(prefix);
  const log = join(home.HOME, 'opened.log');
  const browser = join(home.HOME, 'record-open');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(browser, 0o755);
  mkdirSync(join(home.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(home.XDG_DATA_HOME, 'applications', 'recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=${browser} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  writeFileSync(
    join(home.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n' +
      'x-scheme-handler/http=recording-browser.desktop\n',
  );
  return { home, log };
}
