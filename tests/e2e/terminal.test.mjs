// The terminal in the real window: a real shell in a pseudo-terminal of the
// host, typed into through the widget, resized with the window, killed,
// restarted, exited, kept while other views are shown, and ended when the
// page goes away or the user signs out.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { withApp } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';
import { signIn, startLocalService } from './lib/service.mjs';

const EMAIL = 'terminal@example.org';
const ENTER = '\uE007';

let service;
let password;

before(async () => {
  service = await startLocalService();
  password = service.addUser(EMAIL);
});

after(async () => {
  await service?.stop();
});

/**
 * Everything the widget shows, row by row. The WebGL renderer draws on a
 * canvas, so the rows are read from the widget through its container.
 */
function screenText(app) {
  return app.session.execute(
    'const read = document.querySelector("[data-testid=terminal-container]")?.terminalScreenText;' +
      'return read ? read().join("\\n") : "";',
  );
}

function toolbarText(app) {
  return app.session.execute(
    'return document.querySelector("[data-testid=terminal-view]").firstElementChild.firstElementChild.textContent',
  );
}

async function typeLine(app, line) {
  const input = await app.session.find('[data-testid=terminal-container] textarea');
  await input.type(`${line}${ENTER}`);
}

/** Runs `echo <tag>-<value>` and reads the value back from the screen. */
async function ask(app, tag, expression) {
  const before = (await screenText(app)).match(new RegExp(`^${tag}=\\S+`, 'gm'))?.length ?? 0;
  await typeLine(app, `echo ${tag}=${expression}`);
  const answers = await waitFor(
    async () => {
      const found = (await screenText(app)).match(new RegExp(`^${tag}=(\\S+)`, 'gm')) ?? [];
      return found.length > before && found;
    },
    { what: `the answer to ${tag}` },
  );
  return answers[answers.length - 1].slice(tag.length + 1);
}

async function openTerminal(app) {
  await app.goTo('/terminal');
  await waitFor(async () => (await toolbarText(app)) === '/bin/bash — connected', {
    what: 'a connected terminal',
  });
  // The shell's first prompt.
  await waitFor(async () => /[$#]\s*$/m.test(await screenText(app)), { what: 'the prompt' });
}

function processRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('a shell in the terminal: typing, resizing, Kill, Restart, exit and reload', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await openTerminal(app);

    await typeLine(app, 'echo hello-$((6*7))');
    await waitFor(async () => /^hello-42\s*$/m.test(await screenText(app)), { what: 'hello-42' });

    const wide = Number(await ask(app, 'cols', '$(tput cols)'));
    const rect = await app.session.windowRect();
    await app.session.setWindowRect({ width: rect.width - 300, height: rect.height });
    const narrow = Number(
      await waitFor(
        async () => {
          const cols = Number(await ask(app, 'cols', '$(tput cols)'));
          return cols < wide && cols;
        },
        { what: 'fewer columns after the window shrank' },
      ),
    );
    assert.ok(narrow > 10 && narrow < wide, `${narrow} columns, then ${wide}`);

    await typeLine(app, 'ls --color=always /usr');
    await waitFor(async () => /^bin\b/m.test(await screenText(app)), { what: 'the listing' });
    await app.screenshot('terminal-ls-color');

    // Kill: the shell goes, and typing reaches nobody.
    const firstShell = Number(await ask(app, 'pid', '$$'));
    await (await app.session.find('[data-testid=terminal-kill-btn]')).click();
    assert.equal(await toolbarText(app), '/bin/bash — session ended');
    await waitFor(() => !processRuns(firstShell), { what: 'the killed shell to end' });
    await typeLine(app, 'echo typed-after-kill');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.doesNotMatch(await screenText(app), /typed-after-kill/);

    // Restart: one widget, a new shell.
    await (await app.session.find('[data-testid=terminal-restart-btn]')).click();
    await waitFor(async () => (await toolbarText(app)) === '/bin/bash — connected', {
      what: 'the restarted terminal',
    });
    const widgets = await app.session.execute(
      'return document.querySelector("[data-testid=terminal-container]").querySelectorAll(".xterm").length',
    );
    assert.equal(widgets, 1);
    const secondShell = Number(await ask(app, 'pid', '$$'));
    assert.notEqual(secondShell, firstShell);

    // `exit` ends the session by itself.
    await typeLine(app, 'exit');
    await waitFor(async () => (await toolbarText(app)) === '/bin/bash — session ended', {
      what: 'the session to end',
    });
    assert.equal(
      await app.session.execute(
        'return document.querySelector("[data-testid=terminal-kill-btn]").disabled',
      ),
      true,
    );
    await waitFor(() => !processRuns(secondShell), { what: 'the exited shell to be reaped' });

    // A reload is a new document: the old page's shell ends with it.
    await (await app.session.find('[data-testid=terminal-restart-btn]')).click();
    await waitFor(async () => /[$#]\s*$/m.test(await screenText(app)), { what: 'a new prompt' });
    const thirdShell = Number(await ask(app, 'pid', '$$'));
    await app.load('/terminal');
    await waitFor(() => !processRuns(thirdShell), { what: 'the reload to end the shell' });
  });
});

// Output reaches the widget as the process wrote it, in pieces cut wherever
// the host's reads ended; a character cut between two pieces must show whole,
// not as two replacement marks.
test('a character split between two pieces of output shows whole', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await openTerminal(app);
    // The pause makes the host send the first half on its own.
    await typeLine(app, "printf 'split:caf\\303'; sleep 0.5; printf '\\251:done\\n'");
    const line = await waitFor(async () => (await screenText(app)).match(/^split:.*:done/m)?.[0], {
      what: 'the split line',
    });
    assert.equal(line, 'split:café:done');
    await app.screenshot('terminal-split-character');
  });
});

/**
 * Lets the widget draw what its buffer holds before a screenshot: it redraws
 * a widget brought back two frames after the return, and draws on the frame
 * after that.
 */
function drawn(app) {
  return app.session.evaluate(
    'const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));' +
      'for (let count = 0; count < 4; count += 1) await frame();',
  );
}

async function isShown(app, selector) {
  return app.session.execute('return document.querySelector(arguments[0]) !== null', selector);
}

// Leaving the Terminal view used to end the shell: coming back showed a new
// one with an empty screen, and whatever it was running was gone.
test('the shell and its screen outlive a visit to another view, and end at sign-out', async (t) => {
  await withApp(t, {}, async (app) => {
    await signIn(app, EMAIL, password);
    await openTerminal(app);
    await typeLine(app, 'echo kept-$((6*7))');
    await waitFor(async () => /^kept-42\s*$/m.test(await screenText(app)), { what: 'kept-42' });
    const shell = Number(await ask(app, 'pid', '$$'));

    // Leave with output still to come and half a command typed: the shell
    // prints while no view shows it, and its line editor keeps the half.
    await typeLine(app, 'sleep 1; echo away-$((40+3))');
    const input = await app.session.find('[data-testid=terminal-container] textarea');
    await input.type('echo half');
    await app.click('[data-testid=nav-packs]');
    await waitFor(async () => !(await isShown(app, '[data-testid=terminal-view]')), {
      what: 'the terminal view to go',
    });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.ok(processRuns(shell), 'the shell ended when its view went');

    await app.click('[data-testid=nav-terminal]');
    await waitFor(async () => (await toolbarText(app)) === '/bin/bash — connected', {
      what: 'the terminal shown again',
    });
    const screen = await screenText(app);
    assert.match(screen, /^kept-42\s*$/m);
    // The shell echoed the half command typed while it slept before it printed.
    assert.match(screen, /away-43\s*$/m);
    await typeLine(app, '-done');
    await waitFor(async () => /^half-done\s*$/m.test(await screenText(app)), {
      what: 'the half-typed command finished after the return',
    });
    assert.equal(Number(await ask(app, 'pid', '$$')), shell);
    await drawn(app);
    await app.screenshot('terminal-kept-default-theme');

    await app.click('[data-testid="theme-switcher"] option[value="violet"]');
    await app.click('[data-testid=nav-home]');
    await app.click('[data-testid=nav-terminal]');
    await waitFor(async () => /^half-done\s*$/m.test(await screenText(app)), {
      what: 'the screen after a second return',
    });
    assert.equal(Number(await ask(app, 'pid', '$$')), shell);
    await drawn(app);
    await app.screenshot('terminal-kept-violet-theme');

    await app.click('[data-testid="user-pill"]');
    await app.click('[data-testid="signout-btn"]');
    await app.waitForSelector('[data-testid="signin-view"]');
    await waitFor(() => !processRuns(shell), { what: 'the sign-out to end the shell' });
  });
});
