import { afterEach, describe, expect, it, vi } from 'vitest';

import { RUNTIME_GLOBAL, type BridgeRuntime } from './bridge-runtime.ts';
import { HostError, invokeHost, listenHost, openExternal, runHostProgram } from './host-bridge.ts';

interface SentRequest {
  url: string;
  method: string | undefined;
  body: unknown;
}

/** Answers every bridge request with the given replies in turn, and keeps what was sent. */
function stubHost(...replies: Array<{ status: number; body: string }>) {
  const sent: SentRequest[] = [];
  const fetchStub = vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
    sent.push({ url: String(input), method: init?.method, body: JSON.parse(String(init?.body)) });
    const next = replies.shift() ?? { status: 200, body: 'null' };
    return Promise.resolve(new Response(next.body, { status: next.status }));
  });
  vi.stubGlobal('fetch', fetchStub);
  return sent;
}

function runtime(): BridgeRuntime {
  return (window as unknown as Record<string, BridgeRuntime>)[RUNTIME_GLOBAL] as BridgeRuntime;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invokeHost', () => {
  it('posts the arguments to the command and yields the JSON result', async () => {
    const sent = stubHost({ status: 200, body: '[{"provider":"anthropic","has_key":true}]' });
    await expect(invokeHost('get_api_keys_metadata', { verbose: true })).resolves.toEqual([
      { provider: 'anthropic', has_key: true },
    ]);
    expect(sent).toEqual([
      { url: 'ipc://localhost/get_api_keys_metadata', method: 'POST', body: { verbose: true } },
    ]);
  });

  it('sends an empty object when no arguments are given', async () => {
    const sent = stubHost({ status: 200, body: '[]' });
    await invokeHost('vault_list');
    expect(sent[0]?.body).toEqual({});
  });

  it('keeps a command name whole in the address', async () => {
    const sent = stubHost({ status: 200, body: 'null' });
    await invokeHost('a/b?c', {});
    expect(sent[0]?.url).toBe('ipc://localhost/a%2Fb%3Fc');
  });

  it.each([
    [404, 'not-found', 'Command vault_list not found'],
    [
      400,
      'invalid-arguments',
      'invalid args `packId` for command `uninstall_pack`: command uninstall_pack missing required key packId',
    ],
    [403, 'not-allowed', 'Command shell.spawn not allowed by ACL'],
    [422, 'failed', 'API key must not be empty'],
  ] as const)(
    'fails with the host error of status %i as a HostError of kind %s',
    async (status, kind, message) => {
      stubHost({ status, body: JSON.stringify({ kind, message }) });
      const failure = await invokeHost('anything').catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(HostError);
      expect(failure).toMatchObject({ kind, message });
      // Views show the failure's text either way.
      expect(String(failure)).toBe(message);
    },
  );

  it('fails with the plain text of a reply the host did not word', async () => {
    stubHost({ status: 500, body: 'engine trouble' });
    await expect(invokeHost('load_packs')).rejects.toMatchObject({
      kind: 'failed',
      message: 'engine trouble',
    });
  });

  it('lets calls overlap, each with its own result', async () => {
    let release: (() => void) | undefined;
    vi.stubGlobal(
      'fetch',
      vi.fn((input: RequestInfo | URL) =>
        String(input).endsWith('/slow')
          ? new Promise<Response>((resolve) => {
              release = () => resolve(new Response('"slow"'));
            })
          : Promise.resolve(new Response('"fast"')),
      ),
    );
    const slow = invokeHost('slow');
    await expect(invokeHost('fast')).resolves.toBe('fast');
    release?.();
    await expect(slow).resolves.toBe('slow');
  });
});

describe('listenHost', () => {
  it('delivers only its own event payloads until unsubscribed, and stops in the page first', async () => {
    const sent = stubHost({ status: 200, body: '41' }, { status: 200, body: '42' });
    const seven: unknown[] = [];
    const seventy: unknown[] = [];
    const stopSeven = await listenHost('pty:data:7', (payload) => seven.push(payload));
    await listenHost('pty:data:70', (payload) => seventy.push(payload));
    const [first, second] = sent.map((request) => request.body as { handler: number });
    expect(sent.map((request) => request.url)).toEqual([
      'ipc://localhost/event.listen',
      'ipc://localhost/event.listen',
    ]);
    expect(sent[0]?.body).toMatchObject({ event: 'pty:data:7' });

    runtime().deliver([
      [first?.handler ?? 0, 41, 'pty:data:7', { data: 'a' }],
      [second?.handler ?? 0, 42, 'pty:data:70', { data: 'b' }],
    ]);
    expect(seven).toEqual([{ data: 'a' }]);
    expect(seventy).toEqual([{ data: 'b' }]);

    // The host has not answered the unsubscribe yet, and an event still arrives.
    let answerUnlisten: (() => void) | undefined;
    vi.stubGlobal(
      'fetch',
      vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
        sent.push({
          url: String(input),
          method: init?.method,
          body: JSON.parse(String(init?.body)),
        });
        return new Promise<Response>((resolve) => {
          answerUnlisten = () => resolve(new Response('null'));
        });
      }),
    );
    const stopping = stopSeven();
    runtime().deliver([[first?.handler ?? 0, 41, 'pty:data:7', { data: 'late' }]]);
    expect(seven).toEqual([{ data: 'a' }]);
    expect(sent.at(-1)).toEqual({
      url: 'ipc://localhost/event.unlisten',
      method: 'POST',
      body: { event: 'pty:data:7', eventId: 41 },
    });
    answerUnlisten?.();
    await expect(stopping).resolves.toBeUndefined();
  });

  it('registers nothing when the host refuses the subscription', async () => {
    const sent = stubHost({
      status: 422,
      body: '{"kind":"failed","message":"Event name must not be empty"}',
    });
    const handler = vi.fn();
    await expect(listenHost('', handler)).rejects.toMatchObject({ kind: 'failed' });
    const handlerId = (sent[0]?.body as { handler: number }).handler;
    runtime().deliver([[handlerId, 1, '', 'x']]);
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering a batch when one handler throws', async () => {
    const sent = stubHost({ status: 200, body: '1' }, { status: 200, body: '2' });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const received: unknown[] = [];
    await listenHost('a', () => {
      throw new Error('handler bug');
    });
    await listenHost('b', (payload) => received.push(payload));
    const [first, second] = sent.map((request) => (request.body as { handler: number }).handler);
    runtime().deliver([
      [first ?? 0, 1, 'a', 1],
      [second ?? 0, 2, 'b', 2],
    ]);
    expect(received).toEqual([2]);
    expect(consoleError).toHaveBeenCalledOnce();
    consoleError.mockRestore();
  });
});

describe('openExternal', () => {
  it('asks the host to open the target and fails when the host refuses it', async () => {
    const sent = stubHost(
      { status: 200, body: 'null' },
      { status: 422, body: '{"kind":"failed","message":"validation error: not allowed"}' },
    );
    await expect(openExternal('https://hub.orvel.ai/packs')).resolves.toBeUndefined();
    await expect(openExternal('file:///etc/passwd')).rejects.toMatchObject({ kind: 'failed' });
    expect(sent.map((request) => [request.url, request.body])).toEqual([
      ['ipc://localhost/shell.open', { target: 'https://hub.orvel.ai/packs' }],
      ['ipc://localhost/shell.open', { target: 'file:///etc/passwd' }],
    ]);
  });
});

describe('runHostProgram', () => {
  it('sends the program with its arguments as a list and yields the output unchanged', async () => {
    const output = { code: 0, signal: null, stdout: 'workstation\n', stderr: '' };
    const sent = stubHost(
      { status: 200, body: JSON.stringify(output) },
      { status: 200, body: JSON.stringify(output) },
      { status: 200, body: JSON.stringify(output) },
    );
    await expect(runHostProgram('hostname')).resolves.toEqual(output);
    await runHostProgram('open', ['-a', 'Terminal']);
    await runHostProgram('echo', 'one');
    expect(sent.map((request) => request.body)).toEqual([
      { program: 'hostname', args: [] },
      { program: 'open', args: ['-a', 'Terminal'] },
      { program: 'echo', args: ['one'] },
    ]);
  });

  it('fails when the host does not allow the program', async () => {
    stubHost({
      status: 403,
      body: '{"kind":"not-allowed","message":"Command shell.execute not allowed by ACL"}',
    });
    await expect(runHostProgram('rm', ['-rf', '/'])).rejects.toMatchObject({
      kind: 'not-allowed',
      message: 'Command shell.execute not allowed by ACL',
    });
  });
});

describe('the page runtime', () => {
  it('can be neither replaced nor removed by later scripts', () => {
    const installed = runtime();
    const target = window as unknown as Record<string, unknown>;
    expect(() => {
      target[RUNTIME_GLOBAL] = { deliver: () => undefined };
    }).toThrow(TypeError);
    expect(() => Reflect.deleteProperty(target, RUNTIME_GLOBAL)).not.toThrow();
    expect(Reflect.deleteProperty(target, RUNTIME_GLOBAL)).toBe(false);
    expect(runtime()).toBe(installed);
    expect(Object.isFrozen(installed)).toBe(true);
  });
});
