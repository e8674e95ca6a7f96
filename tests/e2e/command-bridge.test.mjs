// The command bridge in the real window: host commands, refusals, events,
// opening addresses, running programs, the file-system scope, and calls from
// pages that are not the app's own.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { homeWithRecordingBrowser, withApp } from './lib/app.mjs';
import { freePort, waitFor } from './lib/processes.mjs';
import { API_URL } from './lib/service.mjs';

const BRIDGE = 'window.__ORVEL_HOST_BRIDGE__';
// The entry point the app's web-process extension gives the app's own document.
const SEND = '__ORVEL_HOST_SEND__';

/**
 * Calls the bridge from the page; the outcome comes back as text, so member
 * order is the host's own: "value:<JSON>" or "<kind>:<message>".
 */
function invoke(app, command, args = {}) {
  return app.session.evaluate(
    `try {
       return 'value:' + JSON.stringify(await ${BRIDGE}.invoke(args[0], args[1]));
     } catch (error) {
       return error.kind + ':' + error.message;
     }`,
    command,
    args,
  );
}

const outcome = invoke;

const HOST_COMMANDS = [
  [
    'load_packs',
    {},
    'value:[{"id":"hello-world","name":"hello-world","display_name":"Hello World Pack","version":"1.0.0",' +
      '"description":"Demo pack","author":{"name":"Orvel AI","email":"support@orvel.ai"},' +
      '"installed_at":"2026-04-19T00:00:00Z","pack_dir":"~/.orvel/packs/hello-world/","agents":[{"id":' +
      '"agent-hello","pack_id":"hello-world","display_name":"Hello World Agent","status":"live",' +
      '"provider":"anthropic","model":"claude-haiku-4-5","system_prompt_tokens":42}]}]',
  ],
  ['install_pack_from_url', { url: 'HTTPS://hub.orvel.ai/p.zip' }, 'value:{"success":true,"pack_id":"stub-pack"}'],
  ['install_pack_from_url', { url: 'ftp://hub.orvel.ai/p.zip' }, 'failed:Only http/https URLs allowed'],
  ['install_pack_from_url', { url: 'not a url' }, 'failed:Invalid URL'],
  ['install_pack_from_file', { path: '' }, 'value:{"success":false,"error":"Path must not be empty"}'],
  ['install_pack_from_file', { path: '/x/pack.zip' }, 'value:{"success":true,"pack_id":"stub-pack"}'],
  ['uninstall_pack', { packId: 'hello-world' }, 'value:null'],
  ['spawn_agent_terminal', { agentId: 'agent-hello' }, 'value:{"id":1}'],
  ['spawn_agent_terminal', { agentId: 'agent-hello' }, 'value:{"id":2}'],
  ['send_pty_input', { handleId: 2, data: 'e2e-secret-input' }, 'value:null'],
  ['resize_pty', { handleId: 2, cols: 120, rows: 40 }, 'value:null'],
  ['kill_pty', { handleId: 2 }, 'value:null'],
  [
    'get_api_keys_metadata',
    {},
    'value:[{"provider":"anthropic","label":"Anthropic API Key","has_key":true,' +
      '"last_used_at":"2026-04-19T10:00:00Z","created_at":"2026-04-15T00:00:00Z"},' +
      '{"provider":"openai","label":"OpenAI API Key","has_key":false,"last_used_at":null,' +
      '"created_at":"2026-04-15T00:00:00Z"}]',
  ],
  ['store_api_key', { provider: 'anthropic', key: 'sk-e2e' }, 'value:null'],
  ['store_api_key', { provider: 'anthropic', key: '' }, 'failed:API key must not be empty'],
  ['delete_api_key', { provider: 'openai' }, 'value:null'],
  [
    'get_runtime_status',
    {},
    'value:{"running":true,"port":8765,"healthy":true,"version":"1.0.0-dev.1","pid":12345,"uptime_secs":127}',
  ],
  ['restart_runtime', {}, 'value:null'],
  ['pty_kill', { sessionId: 9 }, 'failed:unknown terminal session 9'],
  ['no_such_command', {}, 'not-found:Command no_such_command not found'],
  [
    'kill_pty',
    { handleId: -1 },
    'invalid-arguments:invalid args `handleId` for command `kill_pty`: invalid value: integer `-1`, ' +
      'expected an integer from 0 to 4294967295',
  ],
  [
    'resize_pty',
    { handleId: 1, cols: 65536, rows: 1 },
    'invalid-arguments:invalid args `cols` for command `resize_pty`: invalid value: integer `65536`, ' +
      'expected an integer from 0 to 65535',
  ],
  [
    'uninstall_pack',
    {},
    'invalid-arguments:invalid args `packId` for command `uninstall_pack`: command uninstall_pack ' +
      'missing required key packId',
  ],
  ['shell.spawn', { program: 'sh' }, 'not-allowed:Command shell.spawn not allowed by ACL'],
  ['store.get', { key: 'x' }, 'not-allowed:Command store.get not allowed by ACL'],
  ['window.set_title', { title: 'x' }, 'not-allowed:Command window.set_title not allowed by ACL'],
  ['tray.new', {}, 'failed:tray.new is not supported on this platform'],
  ['application.name', {}, 'value:"Orvel AI"'],
  ['application.version', {}, 'value:"1.0.0"'],
  ['window.get_all_windows', {}, 'value:["main"]'],
  ['window.title', {}, 'value:"Orvel AI"'],
  ['window.is_visible', {}, 'value:true'],
  ['window.is_resizable', {}, 'value:true'],
  ['window.title', { label: 'settings' }, 'failed:window `settings` not found'],
  ['path.join', { paths: ['/a', 'b', '../c'] }, 'value:"/a/c"'],
];

test('host commands and the window shell answer from the page with their JSON or error text', async (t) => {
  await withApp(t, { env: { ORVEL_LOG: 'debug', NO_COLOR: '1' } }, async (app) => {
    for (const [command, args, expected] of HOST_COMMANDS) {
      assert.equal(await outcome(app, command, args), expected, `${command} ${JSON.stringify(args)}`);
    }
    // The web view's size as the host reports it is the page's own viewport.
    const sizes = await app.session.evaluate(`
      const size = await ${BRIDGE}.invoke('web_view.webview_size', {});
      return { host: size, page: { width: Math.round(innerWidth * devicePixelRatio),
                                    height: Math.round(innerHeight * devicePixelRatio) } };`);
    assert.deepEqual(sizes.host, sizes.page);
    // The key and the terminal input never reach the log.
    const output = app.driver.output();
    assert.match(output, /INFO orvel_ai_desktop_lib::commands::vault: Store API key stub for provider: anthropic/);
    assert.match(output, /INFO orvel_ai_desktop_lib::commands::pty: Spawn PTY stub for agent: agent-hello, handle: 2/);
    assert.match(output, /DEBUG orvel_ai_desktop_lib::commands::pty: PTY input stub handle=2 len=16/);
    assert.doesNotMatch(output, /sk-e2e/);
    assert.doesNotMatch(output, /e2e-secret-input/);
  });
});

// Calls of one turn travel together and their answers come back together,
// through a socket whose buffer is far smaller than a large call: every call
// must still get its own answer, whole.
test('many calls made at once and calls of several megabytes each get their own answer, whole', async (t) => {
  await withApp(t, {}, async (app) => {
    const checked = await app.session.evaluate(`
      const many = await Promise.all(
        Array.from({ length: 500 }, (_, index) => ${BRIDGE}.invoke('path.join', { paths: ['/n', String(index)] })),
      );
      const large = 'x'.repeat(3_000_000);
      const joined = await ${BRIDGE}.invoke('path.join', { paths: ['/large', large] });
      // Arguments whose conversion to text throws, between two good calls of
      // the same turn, fail alone: the calls after them keep their own answers.
      const [before, unconvertible, after] = await Promise.allSettled([
        ${SEND}('path.join', '{"paths":["/before"]}'),
        ${SEND}('path.join', { toString() { throw new Error('no text'); } }),
        ${SEND}('path.join', '{"paths":["/after"]}'),
      ]);
      return {
        many: many.every((path, index) => path === '/n/' + index),
        large: joined === '/large/' + large,
        sameTurn: [before.value, unconvertible.status, after.value],
      };`);
    assert.deepEqual(checked, {
      many: true,
      large: true,
      sameTurn: [[true, '"/before"'], 'rejected', [true, '"/after"']],
    });
  });
});

test('a subscription receives its events, and nothing after it is dropped', async (t) => {
  await withApp(t, {}, async (app) => {
    const seen = await app.session.evaluate(`
      const bridge = ${BRIDGE};
      const received = [];
      const fence = [];
      const stop = await bridge.listen('pty:data:7', (event) => received.push(event.payload));
      const stopFence = await bridge.listen('e2e:fence', (event) => fence.push(event.payload));
      const fenced = (count) => new Promise((resolve) => {
        const check = () => (fence.length >= count ? resolve() : setTimeout(check, 10));
        check();
      });
      await bridge.invoke('event.emit', { event: 'pty:data:7', payload: { data: 'hello' } });
      await bridge.invoke('event.emit', { event: 'pty:data:70', payload: { data: 'not for us' } });
      await bridge.invoke('event.emit_to', { target: 'main', event: 'pty:data:7', payload: { data: 'to main' } });
      await bridge.invoke('event.emit', { event: 'e2e:fence', payload: 1 });
      await fenced(1);
      const before = received.slice();
      await stop();
      await bridge.invoke('event.emit', { event: 'pty:data:7', payload: { data: 'too late' } });
      // Events arrive in order: once the fence is here, the late one would be too.
      await bridge.invoke('event.emit', { event: 'e2e:fence', payload: 2 });
      await fenced(2);
      await stopFence();
      return { before, after: received };`);
    assert.deepEqual(seen.before, [{ data: 'hello' }, { data: 'to main' }]);
    assert.deepEqual(seen.after, [{ data: 'hello' }, { data: 'to main' }]);
  });
});

test('the page runs hostname, opens web addresses, and is refused files and other targets', async (t) => {
  const { home, log } = homeWithRecordingBrowser('orvel-e2e-bridge-');
  await withApp(t, { home }, async (app) => {
    const expectedName = spawnSync('hostname', { encoding: 'utf8' }).stdout;
    assert.ok(expectedName.endsWith('\n'));
    assert.equal(
      await outcome(app, 'shell.execute', { program: 'hostname', args: [] }),
      `value:${JSON.stringify({ code: 0, signal: null, stdout: expectedName, stderr: '' })}`,
    );
    assert.equal(
      await outcome(app, 'shell.execute', { program: 'hostname', args: ['-f'] }),
      'not-allowed:Command shell.execute not allowed by ACL',
    );

    assert.equal(await outcome(app, 'shell.open', { target: 'https://hub.orvel.ai/packs' }), 'value:null');
    await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').endsWith('\n'), {
      what: 'the recording browser',
    });
    assert.equal(readFileSync(log, 'utf8'), 'https://hub.orvel.ai/packs\n');
    for (const target of ['file:///etc/passwd', '/etc/passwd', 'https://a']) {
      assert.match(
        await outcome(app, 'shell.open', { target }),
        /^failed:validation error: the target `.*` is not allowed to be opened/,
      );
    }

    const ownData = join(home.XDG_DATA_HOME, 'orvel-ai-desktop', 'cookies.sqlite');
    for (const path of ['/etc/hostname', ownData]) {
      assert.equal(
        await outcome(app, 'file_system.read_text_file', { path }),
        `failed:forbidden path: ${path}`,
      );
    }
  });
});

/**
 * Serves a page on the hub's origin, the one origin the app lets into its
 * frames (the UI build's hub is on the service's address), that frames a page
 * on another loopback port. Each page tries the bridge and reports to the
 * window at the top.
 */
async function startForeignPages() {
  const framePort = await freePort();
  // Neither page has the entry point, nor reaches the app's through the top.
  const attempt = `
    <script>
      const own = typeof self.${SEND} === 'undefined' ? 'absent' : 'present';
      let throughTop;
      try {
        throughTop = typeof window.top.${SEND} + ' ' + String(window.top.${SEND}('spawn_agent_terminal',
          JSON.stringify({ agentId: 'foreign-secret-argument' })));
      } catch (error) {
        throughTop = error.name;
      }
      window.top.postMessage({ from: location.origin, own, throughTop }, '*');
    </script>`;
  const frame = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<!doctype html><title>frame</title>${attempt}`);
  });
  const page = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<!doctype html><title>foreign</title>
      <iframe src="http://127.0.0.1:${framePort}/"></iframe>${attempt}`);
  });
  await Promise.all([
    new Promise((resolve) => frame.listen(framePort, '127.0.0.1', resolve)),
    new Promise((resolve) => page.listen(Number(API_URL.port), API_URL.hostname, resolve)),
  ]);
  return {
    url: `${API_URL.origin}/`,
    close: () => Promise.all([frame, page].map((server) => new Promise((resolve) => server.close(resolve)))),
  };
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

test('the window never shows a page of another origin, and frames of other origins cannot invoke anything', async (t) => {
  const foreign = await startForeignPages();
  t.after(() => foreign.close());
  await withApp(t, { env: { ORVEL_LOG: 'warn', NO_COLOR: '1' } }, async (app) => {
    // Not even the automation client can put a remote page at the top.
    await app.session.navigate(foreign.url);
    assert.equal(await app.session.execute('return location.origin'), 'orvel://localhost');
    assert.match(app.driver.output(), /Refused to show a page of another origin in the window/);

    await app.session.execute(`
      window.reports = [];
      addEventListener('message', (event) => window.reports.push(event.data));
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(foreign.url)};
      document.body.append(frame);`);
    const reports = await waitFor(
      () => app.session.execute('return window.reports.length === 2 ? window.reports : null'),
      { what: 'both foreign pages to try the bridge' },
    );
    for (const report of reports) {
      assert.ok(report.from.startsWith('http://127.0.0.1:'), report.from);
      assert.deepEqual([report.own, report.throughTop], ['absent', 'SecurityError']);
    }

    await app.load('/');
    // Nothing ran: the first handle is still the first one.
    assert.equal(await outcome(app, 'spawn_agent_terminal', { agentId: 'a' }), 'value:{"id":1}');
    assert.doesNotMatch(app.driver.output(), /foreign-secret-argument/);
  });
});

test('frames inside the app page, sandboxed or of its own origin, get no entry point', async (t) => {
  await withApp(t, {}, async (app) => {
    // A sandboxed frame has an opaque origin, whatever document it shows; a
    // frame of the app's own origin shares it, but only the top-level
    // document is the app.
    await app.session.execute(`
      for (const [id, sandbox] of [['sandboxed-frame', 'allow-scripts'], ['own-frame', null]]) {
        const frame = document.createElement('iframe');
        if (sandbox) frame.setAttribute('sandbox', sandbox);
        frame.srcdoc = '<!doctype html><title>framed</title>';
        frame.dataset.testid = id;
        document.body.append(frame);
      }`);
    const seen = {};
    for (const id of ['sandboxed-frame', 'own-frame']) {
      await app.waitForSelector(`[data-testid="${id}"]`);
      const frame = await app.session.find(`[data-testid="${id}"]`);
      await app.session.command('POST', '/frame', { id: { [ELEMENT_KEY]: frame.id } });
      seen[id] = await app.session.evaluate(`
        let throughParent;
        try {
          throughParent = await parent.${SEND}('spawn_agent_terminal',
            JSON.stringify({ agentId: 'framed-argument' }));
        } catch (error) {
          throughParent = error.name;
        }
        return [self.origin, typeof self.${SEND}, typeof throughParent === 'string' ? throughParent : 'answered'];`);
      await app.session.command('POST', '/frame/parent', {});
    }
    assert.deepEqual(seen['sandboxed-frame'], ['null', 'undefined', 'SecurityError']);
    // The same origin may reach its parent's entry point: that is the app's
    // own document answering, as any of its scripts could.
    assert.deepEqual(seen['own-frame'], ['orvel://localhost', 'undefined', 'answered']);
    assert.equal(await outcome(app, 'spawn_agent_terminal', { agentId: 'a' }), 'value:{"id":2}');
  });
});

test('the entry point cannot be replaced, and a reload drops the old document\'s subscriptions', async (t) => {
  await withApp(t, {}, async (app) => {
    const replaced = await app.session.execute(`
      const before = window.${SEND};
      try { window.${SEND} = () => Promise.resolve([true, '"forged"']); } catch { /* strict mode */ }
      delete window.${SEND};
      return window.${SEND} === before;`);
    assert.equal(replaced, true);

    await app.session.evaluate(`await ${BRIDGE}.listen('e2e:old-document', () => {});`);
    await app.load('/');
    const after = await app.session.evaluate(`
      const received = [];
      await ${BRIDGE}.listen('e2e:fence', (event) => received.push(event.payload));
      await ${BRIDGE}.invoke('event.emit', { event: 'e2e:old-document', payload: 'stale' });
      await ${BRIDGE}.invoke('event.emit', { event: 'e2e:fence', payload: 'fresh' });
      const deadline = Date.now() + 5000;
      while (received.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      return received;`);
    assert.deepEqual(after, ['fresh']);
  });
});

test('a new window or a link away from the app opens in the browser on a click, and nothing opens without one', async (t) => {
  const { home, log } = homeWithRecordingBrowser('orvel-e2e-bridge-');
  await withApp(t, { home, env: { ORVEL_LOG: 'warn', NO_COLOR: '1' } }, async (app) => {
    await app.session.execute(`
      for (const [id, address] of [['open-web', 'https://example.org/from-a-click'],
                                   ['open-file', 'file:///etc/passwd']]) {
        const button = document.createElement('button');
        button.dataset.testid = id;
        button.textContent = id;
        button.onclick = () => window.open(address, '_blank');
        document.body.prepend(button);
      }
      const link = document.createElement('a');
      link.dataset.testid = 'leave-app';
      link.href = 'https://example.org/from-a-link';
      link.textContent = 'leave';
      document.body.prepend(link);
      window.open('https://example.org/without-a-click', '_blank');`);
    await (await app.session.find('[data-testid="open-file"]')).click();
    await (await app.session.find('[data-testid="open-web"]')).click();
    await (await app.session.find('[data-testid="leave-app"]')).click();
    await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').split('\n').length === 3, {
      what: 'both addresses in the recording browser',
    });
    // Let any wrongly opened address arrive too before looking.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const opened = readFileSync(log, 'utf8').split('\n').filter(Boolean).sort();
    assert.deepEqual(opened, ['https://example.org/from-a-click', 'https://example.org/from-a-link']);
    assert.equal((await app.session.command('GET', '/window/handles')).length, 1);
    assert.equal(await app.session.execute('return location.origin'), 'orvel://localhost');
    assert.match(app.driver.output(), /Refused a new window whose address the browser may not open/);
  });
});
