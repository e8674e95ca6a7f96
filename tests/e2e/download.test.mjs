import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { startApp, withApp } from './lib/app.mjs';
import { temporaryHome, waitFor } from './lib/processes.mjs';

// The save dialog is a GTK window outside the web view, beyond WebDriver's
// reach: it is found and driven through the X server with xdotool.
const DIALOG_TITLE = 'Save Download';
const APP_CLASS = '^ai[.]orvel[.]desktop$';
const LOG_FILTER = { ORVEL_LOG: 'orvel_ai_desktop_lib::downloads=info' };

// A run log as the page saves it: many lines, stderr among them, text in
// several scripts and a marker that must never reach the host's log.
const SECRET_MARKER = 'content-never-logged-4b1f';
function runLog(lineCount, tag) {
  const lines = Array.from({ length: lineCount }, (_, index) =>
    index % 7 === 3
      ? `[stderr] ${tag} ${index}: échec — リトライ ⚠`
      : `${tag} ${index}: Grüße, 日本語, emoji 🚀, tab\tend`,
  );
  return `${SECRET_MARKER}\n${lines.join('\n')}\n`;
}

/** A home whose download folder is ~/Downloads, as a desktop session sets it up. */
function homeWithDownloadFolder() {
  const home = temporaryHome();
  const downloads = join(home.HOME, 'Downloads');
  mkdirSync(downloads);
  writeFileSync(join(home.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return { home, downloads };
}

function xdotool(...args) {
  return spawnSync('xdotool', args, { encoding: 'utf8', timeout: 10000 });
}

/** The ids of the visible windows whose title (or, with '--classname', class) matches. */
function visibleWindows(pattern, property = '--name') {
  const found = xdotool('search', '--onlyvisible', property, pattern);
  return found.status === 0 ? found.stdout.trim().split('\n').filter(Boolean) : [];
}

/** Waits for the save dialog and gives it the keyboard. */
async function saveDialog() {
  const [window] = await waitFor(
    () => {
      const found = visibleWindows(`^${DIALOG_TITLE}$`);
      return found.length > 0 && found;
    },
    { what: 'the save dialog' },
  );
  const focused = xdotool('windowfocus', '--sync', window);
  assert.equal(focused.status, 0, focused.stderr);
  return window;
}

function press(...keys) {
  const pressed = xdotool('key', '--clearmodifiers', '--delay', '50', ...keys);
  assert.equal(pressed.status, 0, pressed.stderr);
}

function type(text) {
  const typed = xdotool('type', '--clearmodifiers', '--delay', '10', text);
  assert.equal(typed.status, 0, typed.stderr);
}

function dialogClosed() {
  return waitFor(() => visibleWindows(`^${DIALOG_TITLE}$`).length === 0, {
    what: 'the save dialog to close',
  });
}

/** Starts a download in the page as its "Download log" button does. */
function startDownload(app, name, text) {
  return app.session.execute(
    `const address = URL.createObjectURL(new Blob([arguments[1]], { type: 'text/plain' }));
     const anchor = document.createElement('a');
     anchor.href = address;
     anchor.download = arguments[0];
     document.body.append(anchor);
     anchor.click();
     anchor.remove();
     URL.revokeObjectURL(address);`,
    name,
    text,
  );
}

function hostLog(app) {
  return app.driver.output();
}

function waitForLog(app, text) {
  return waitFor(() => hostLog(app).includes(text), {
    what: `the log line "${text}"`,
  });
}

async function waitForFile(path, expected) {
  await waitFor(() => existsSync(path) && readFileSync(path).equals(expected), {
    what: `${path} to hold the ${expected.length} bytes downloaded`,
  });
}

function processRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function filesUnder(folder) {
  return readdirSync(folder, { recursive: true });
}

test('a download is saved byte for byte where the save dialog says, and replaces a file only after asking', async (t) => {
  const { home, downloads } = homeWithDownloadFolder();
  await withApp(t, { home, env: LOG_FILTER }, async (app) => {
    // Accepting the suggestion saves under its name in the download folder.
    const first = runLog(20000, 'first');
    await startDownload(app, 'démo-pack-run-7.log', first);
    await saveDialog();
    press('Return');
    const suggested = join(downloads, 'démo-pack-run-7.log');
    await waitForFile(suggested, Buffer.from(first, 'utf8'));
    await dialogClosed();

    // The same name again: the dialog asks before replacing, and the shorter
    // file leaves nothing of the longer one behind.
    const second = runLog(50, 'second');
    await startDownload(app, 'démo-pack-run-7.log', second);
    const dialog = await saveDialog();
    press('Return');
    // The confirmation is a third window of the app, without a title; its
    // default answer is to replace the file.
    const known = [...visibleWindows('^Orvel AI$'), dialog];
    const [confirmation] = await waitFor(
      () => {
        const others = visibleWindows(APP_CLASS, '--classname').filter((window) => !known.includes(window));
        return others.length > 0 && others;
      },
      { what: 'the question whether to replace the file' },
    );
    assert.equal(xdotool('windowfocus', '--sync', confirmation).status, 0);
    assert.equal(readFileSync(suggested).equals(Buffer.from(first, 'utf8')), true, 'replaced before asking');
    press('Return');
    await waitForFile(suggested, Buffer.from(second, 'utf8'));

    // A path typed into the dialog wins over the suggestion.
    const chosen = join(home.HOME, 'chosen.log');
    const third = runLog(300, 'third');
    await startDownload(app, 'other.log', third);
    await saveDialog();
    press('ctrl+a');
    type(chosen);
    press('Return');
    await waitForFile(chosen, Buffer.from(third, 'utf8'));
    assert.equal(existsSync(join(downloads, 'other.log')), false);

    await waitForLog(app, `Download saved to ${chosen}`);
    assert.ok(!hostLog(app).includes(SECRET_MARKER), 'the log holds the file content');
  });
});

test('cancelling the save dialog writes nothing and the app goes on', async (t) => {
  const { home, downloads } = homeWithDownloadFolder();
  await withApp(t, { home, env: LOG_FILTER }, async (app) => {
    await startDownload(app, 'cancelled.log', runLog(100, 'cancelled'));
    await saveDialog();
    press('Escape');
    await dialogClosed();
    await waitForLog(app, 'Download cancelled in the save dialog');
    assert.equal(await app.session.execute('return document.getElementById("root").childElementCount > 0'), true);

    // A later download asks again.
    await startDownload(app, 'after.log', runLog(10, 'after'));
    await saveDialog();
    press('Escape');
    await dialogClosed();
    await waitFor(() => hostLog(app).split('Download cancelled in the save dialog').length === 3, {
      what: 'the second cancellation',
    });
    const written = filesUnder(home.HOME).filter((name) => name.endsWith('.log'));
    assert.deepEqual(written, []);
    assert.deepEqual(readdirSync(downloads), []);
  });
});

test('the web view cannot be sent to another page to download from there', async (t) => {
  const { home, downloads } = homeWithDownloadFolder();
  const env = { ORVEL_LOG: `${LOG_FILTER.ORVEL_LOG},orvel_ai_desktop_lib::pages_outside=warn` };
  await withApp(t, { home, env }, async (app) => {
    await app.session.navigate('data:text/html,<title>elsewhere</title><p>elsewhere</p>');
    await waitForLog(app, 'Refused to show a page of another origin in the window');
    assert.equal(await app.session.execute('return location.origin'), 'orvel://localhost');
    assert.deepEqual(visibleWindows(`^${DIALOG_TITLE}$`), []);
    assert.deepEqual(readdirSync(downloads), []);
  });
});

test('closing the window while a file is being written ends the app and leaves no partial file', async () => {
  // A server that sends part of a file and then holds the transfer open.
  const held = [];
  const server = createServer((_request, response) => {
    response.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Disposition': 'attachment; filename="held.log"',
    });
    response.write('first part\n'.repeat(1000));
    held.push(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { home, downloads } = homeWithDownloadFolder();
  const app = await startApp({ home, env: LOG_FILTER });
  try {
    const [mainWindow] = visibleWindows('^Orvel AI$');
    const pid = Number(xdotool('getwindowpid', mainWindow).stdout.trim());
    assert.ok(pid > 0, 'the window names its process');
    await app.session.execute(
      `const anchor = document.createElement('a');
       anchor.href = arguments[0];
       document.body.append(anchor);
       anchor.click();
       anchor.remove();`,
      `http://127.0.0.1:${server.address().port}/held`,
    );
    await saveDialog();
    press('Return');
    await waitFor(() => readdirSync(downloads).length > 0, { what: 'the transfer to begin writing' });

    await app.session.command('DELETE', '/window');
    await waitFor(() => !processRuns(pid), { what: 'the app to end' });
    assert.deepEqual(readdirSync(downloads), []);
    assert.doesNotMatch(hostLog(app), /Download saved|CRITICAL/);
  } finally {
    // The session's window is gone with the app, so ending it may fail.
    await app.session.delete().catch(() => {});
    await app.driver.stop();
    for (const response of held) response.destroy();
    server.close();
  }
});
