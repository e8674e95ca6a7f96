// Sign-in, the session and sign-out in the real window, against the real
// local service and, for the states the real service never produces on
// demand (a held reply, a failure), against scripted replies on the same
// address.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { APP_ORIGIN, withApp } from './lib/app.mjs';
import { delay, freePort, temporaryHome, waitFor } from './lib/processes.mjs';
import { API_URL, startLocalService } from './lib/service.mjs';

const SIGN_IN = '[data-testid="signin-view"]';
const SHELL = '[data-testid="app-shell"]';
const EMAIL = '[data-testid="signin-email"]';
const PASSWORD = '[data-testid="signin-password"]';
const SUBMIT = '[data-testid="signin-submit"]';
const ERROR = '[data-testid="signin-error"]';
const FORGOT = '[data-testid="signin-forgot"]';
const ENTER = '\uE007';

const CORS = {
  'Access-Control-Allow-Origin': APP_ORIGIN,
  'Access-Control-Allow-Credentials': 'true',
  'Access-Control-Allow-Methods': 'GET, POST',
  'Access-Control-Allow-Headers': 'Accept, Content-Type',
};

/**
 * Replies as a stand-in for the service: `routes` maps "METHOD /path" to a
 * function of the request body that yields [status, body]. Cross-origin
 * requests with credentials are allowed for the app's origin, as the real
 * service allows them.
 */
function scripted(routes) {
  return async (request, response, body) => {
    if (request.method === 'OPTIONS') {
      response.writeHead(204, CORS).end();
      return;
    }
    const route = routes[`${request.method} ${request.url}`];
    const [status, reply] = route ? await route(body) : [404, { detail: 'Not Found' }];
    response.writeHead(status, { ...CORS, 'Content-Type': 'application/json' });
    response.end(reply === undefined ? '' : JSON.stringify(reply));
  };
}

/**
 * Passes every request to the real service and its reply back unchanged,
 * preflights and cookies included. When the service is down the page's
 * connection is dropped, so the page sees no reply at all, as it would.
 */
function forwardTo(origin) {
  return (request, response, body) => {
    const upstream = httpRequest(
      `${origin}${request.url}`,
      { method: request.method, headers: request.headers },
      (reply) => {
        response.writeHead(reply.statusCode, reply.statusMessage, reply.headers);
        reply.pipe(response);
      },
    );
    upstream.on('error', () => request.socket.destroy());
    upstream.end(body);
  };
}

// The one server on the address the UI build points at, kept for the whole
// file; each test puts the real service or scripted replies behind it. The
// service's sockets take the port with SO_REUSEPORT alone, so a stand-in
// could not bind it again while a stopped service's closed connections
// linger (and the reverse); one listener avoids rebinding between tests.
let behindFrontDoor = scripted({});
const frontDoor = createServer(async (request, response) => {
  let body = '';
  for await (const chunk of request) body += chunk;
  await behindFrontDoor(request, response, body);
});

before(async () => {
  await waitFor(() => tryListen(frontDoor), {
    timeout: 90000,
    interval: 500,
    what: `the port of ${API_URL.origin} to be free`,
  });
});

after(() => {
  frontDoor.closeAllConnections();
  frontDoor.close();
});

function tryListen(server) {
  return new Promise((resolve) => {
    const failed = () => {
      server.off('listening', listening);
      resolve(false);
    };
    const listening = () => {
      server.off('error', failed);
      resolve(true);
    };
    server.once('error', failed);
    server.once('listening', listening);
    server.listen(Number(API_URL.port), API_URL.hostname);
  });
}

/** A reply that the test hands out when it is ready. */
function heldReply() {
  let release;
  const reply = new Promise((resolve) => {
    release = resolve;
  });
  return { reply: () => reply, release: (status, body) => release([status, body]) };
}

/** Lets the web view paint what the page now holds, so screenshots show it. */
function painted(app) {
  return app.session.evaluate(
    'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));',
  );
}

async function type(app, selector, text) {
  await (await app.session.find(selector)).type(text);
}

function value(app, selector) {
  return app.session.execute('return document.querySelector(arguments[0]).value', selector);
}

test('loading, the busy state, a service failure and the exact credentials sent', async (t) => {
  const me = heldReply();
  const login = heldReply();
  const logins = [];
  behindFrontDoor = scripted({
    'GET /v1/users/me': async () => {
      await me.reply();
      return [401, { detail: 'Unauthorized' }];
    },
    'POST /auth/jwt/login': async (body) => {
      logins.push(body);
      return login.reply();
    },
  });
  try {
    await withApp(t, {}, async (app) => {
      assert.equal(await app.text('#root'), 'Loading…');
      await painted(app);
      await app.screenshot('loading');
      me.release();
      await app.waitForSelector(SIGN_IN);

      await type(app, EMAIL, '  ada@example.com  ');
      await type(app, PASSWORD, ' pass word ');
      await app.click(SUBMIT);
      await waitFor(async () => (await app.text(SUBMIT)) === 'Signing in…', { what: 'busy' });
      const busy = await app.session.execute(
        'const b = document.querySelector(arguments[0]); return [b.disabled, getComputedStyle(b).cursor]',
        SUBMIT,
      );
      assert.deepEqual(busy, [true, 'wait']);
      await painted(app);
      await app.screenshot('signing-in');
      await type(app, PASSWORD, ENTER);
      await delay(300);
      assert.equal(logins.length, 1, 'a second submission went out while busy');

      login.release(500, { detail: 'The account store is unavailable.' });
      await app.waitForSelector(ERROR);
      assert.equal(await app.text(ERROR), 'The account store is unavailable.');
      assert.equal(await app.text(SUBMIT), 'Sign in');
      assert.equal(logins[0], 'username=ada%40example.com&password=+pass+word+');
      await painted(app);
      await app.screenshot('sign-in-service-error');
    });
  } finally {
    me.release();
    login.release(500, {});
  }
});

/**
 * Makes a recording script the default handler for https addresses in the
 * given home, in place of a web browser.
 */
function installRecordingBrowser(home) {
  const record = join(home.HOME, 'opened.txt');
  const script = join(home.HOME, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(home.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n',
  );
  return record;
}

test('"Forgot password?" opens the website in the browser, and leaves the view as it was without one', async (t) => {
  behindFrontDoor = scripted({ 'GET /v1/users/me': async () => [401, {}] });
  const home = temporaryHome();
  const record = installRecordingBrowser(home);
  try {
    await withApp(t, { home }, async (app) => {
      await app.waitForSelector(SIGN_IN);
      await app.click(FORGOT);
      const opened = await waitFor(() => readFileSync(record, 'utf8'), { what: 'the browser' });
      assert.match(opened.trim(), /^https:\/\/.+\/forgot-password$/);
      assert.equal(await app.text(ERROR), null);
    });
    await withApp(t, {}, async (app) => {
      await app.waitForSelector(SIGN_IN);
      const before = await app.text(SIGN_IN);
      await app.click(FORGOT);
      await delay(500);
      assert.equal(await app.text(SIGN_IN), before);
      assert.equal(await app.text(ERROR), null);
    });
  } finally {
    rmSync(home.HOME, { recursive: true, force: true, maxRetries: 5 });
  }
});

test('the demo user signs in, stays signed in over a restart, and signs out with the service stopped', async (t) => {
  // The real service listens on a port of its own; the front door on the
  // UI's address passes everything through to it.
  const service = await startLocalService({ listen: `127.0.0.1:${await freePort()}` });
  const password = service.addUser('demo@orvel.local', 'Demo User');
  behindFrontDoor = forwardTo(service.origin);
  const home = temporaryHome();
  try {
    await withApp(t, { home }, async (app) => {
      await app.load('/runs');
      await app.waitForSelector(SIGN_IN);
      await painted(app);
      await app.screenshot('sign-in-view');

      await type(app, EMAIL, 'demo@orvel.local');
      await type(app, PASSWORD, `${password}-wrong`);
      await app.click(SUBMIT);
      await app.waitForSelector(ERROR);
      assert.equal(await app.text(ERROR), 'Incorrect email or password.');
      assert.equal(await value(app, EMAIL), 'demo@orvel.local');
      assert.equal(await value(app, PASSWORD), `${password}-wrong`);
      await painted(app);
      await app.screenshot('sign-in-wrong-password');

      await (await app.session.find(PASSWORD)).clear();
      await type(app, PASSWORD, password + ENTER);
      await app.waitForSelector(SHELL);
      assert.equal(await app.session.execute('return location.pathname'), '/runs');
      await app.waitForSelector('[data-testid="nav-runs"][aria-current="page"]');
      assert.equal(await app.text('[data-testid="user-pill"]'), 'D');
      assert.equal(
        await app.session.execute('return document.querySelector("[data-testid=user-pill]").title'),
        'demo@orvel.local',
      );
    });

    // Restarted with the same home: the session cookie comes back from the
    // web data directory, so the shell appears without the sign-in view.
    await withApp(t, { home }, async (app) => {
      let sawSignIn = false;
      await waitFor(
        async () => {
          const [signIn, shell] = await app.session.execute(
            'return [arguments[0], arguments[1]].map((s) => document.querySelector(s) !== null)',
            SIGN_IN,
            SHELL,
          );
          sawSignIn ||= signIn;
          return shell;
        },
        { interval: 20, what: 'the shell after a restart' },
      );
      assert.equal(sawSignIn, false, 'the sign-in view showed although the session was live');

      await service.stop();
      await app.click('[data-testid="user-pill"]');
      await app.waitForSelector('[data-testid="user-menu"]');
      assert.match(await app.text('[data-testid="user-menu"]'), /demo@orvel\.local/);
      await painted(app);
      await app.screenshot('user-menu');
      await app.click('[data-testid="signout-btn"]');
      await app.waitForSelector(SIGN_IN);
      assert.equal(await value(app, EMAIL), '');
    });
  } finally {
    await service.stop();
    rmSync(service.dataDir, { recursive: true, force: true, maxRetries: 5 });
    rmSync(home.HOME, { recursive: true, force: true, maxRetries: 5 });
  }
});
