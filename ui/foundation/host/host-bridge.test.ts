import { afterEach, describe, expect, it, vi } from 'vitest';

import { RUNTIME_GLOBAL, SEND_GLOBAL, type BridgeRuntime } from './bridge-runtime.ts';
import { HostError, invokeHost, listenHost, openExternal, runHostProgram } from './host-bridge.ts';

interface SentCall {
  command: string;
  body: unknown;
}

type Send = (command: string, argumentsJson: string) => Promise<[boolean, string]>;

/** Stands in for the web-process extension's entry point. */
function stubSend(send: Send) {
  vi.stubGlobal(SEND_GLOBAL, vi.fn(send));
}

/** Answers every call with the given replies in turn, and keeps what was sent. */
function stubHost(...replies: Array<{ ok: boolean; body: string }>) {
  const sent: SentCall[] = [];
  stubSend((command, argumentsJson) => {
    sent.push({ command, body: JSON.parse(argumentsJson) });
    const next = replies.shift() ?? { ok: true, body: 'null' };
    return Promise.resolve([next.ok, next.body]);
  });
  return sent;
}

/**
 * `invokeHost` as the transport sees it: any name, any arguments. The
 * transport's cases below use names no view calls (and arguments no command
 * takes), which the command map rightly refuses at compile time.
 */
const invokeAnyCommand = invokeHost as unknown as (
  command: string,
  args?: Record<string, unknown>,
) => Promise<unknown>;

function runtime(): BridgeRuntime {
  return (window as unknown as Record<string, BridgeRuntime>)[RUNTIME_GLOBAL] as BridgeRuntime;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invokeHost', () => {
  it('sends the arguments to the command and yields the JSON result', async () => {
    const sent = stubHost({ ok: true, body: '[{"provider":"anthropic","has_key":true}]' });
    await expect(invokeAnyCommand('get_api_keys_metadata', { verbose: true })).resolves.toEqual([
      { provider: 'anthropic', has_key: true },
    ]);
    expect(sent).toEqual([{ command: 'get_api_keys_metadata', body: { verbose: true } }]);
  });

  it('sends an empty object when no arguments are given', async () => {
    const sent = stubHost({ ok: true, body: '[]' });
    await invokeAnyCommand('vault_list');
    expect(sent[0]?.body).toEqual({});
  });

  it('keeps a command name whole', async () => {
    const sent = stubHost({ ok: true, body: 'null' });
    await invokeAnyCommand('a/b?c', {});
    expect(sent[0]?.command).toBe('a/b?c');
  });

  it('fails with a host error when the document has no way to the host', async () => {
    await expect(invokeAnyCommand('load_packs')).rejects.toMatchObject({
      kind: 'failed',
      message: 'the host bridge is not available in this document',
    });
    stubSend(() => Promise.reject(new Error('the page is closing')));
    await expect(invokeAnyCommand('load_packs')).rejects.toMatchObject({
      kind: 'failed',
      message: 'the host did not answer load_packs: Error: the page is closing',
    });
  });

  it.each([
    ['not-found', 'Command vault_list not found'],
    [
      'invalid-arguments',
      'invalid args `packId` for command `uninstall_pack`: command uninstall_pack missing required key packId',
    ],
    ['not-allowed', 'Command shell.spawn not allowed by ACL'],
    ['failed', 'API key must not be empty'],
  ] as const)('fails with the host error as a HostError of kind %s', async (kind, message) => {
    stubHost({ ok: false, body: JSON.stringify({ kind, message }) });
    const failure = await invokeAnyCommand('anything').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(HostError);
    expect(failure).toMatchObject({ kind, message });
    // Views show the failure's text either way.
    expect(String(failure)).toBe(message);
  });

  it('fails with the plain text of a reply the host did not word', async () => {
    stubHost({ ok: false, body: 'engine trouble' });
    await expect(invokeAnyCommand('load_packs')).rejects.toMatchObject({
      kind: 'failed',
      message: 'engine trouble',
    });
  });

  it('lets calls overlap, each with its own result', async () => {
    let release: (() => void) | undefined;
    stubSend((command) =>
      command === 'slow'
        ? new Promise((resolve) => {
            release = () => resolve([true, '"slow"']);
          })
        : Promise.resolve([true, '"fast"']),
    );
    const slow = invokeAnyCommand('slow');
    await expect(invokeAnyCommand('fast')).resolves.toBe('fast');
    release?.();
    await expect(slow).resolves.toBe('slow');
  });
});

describe('listenHost', () => {
  it('delivers only its own event payloads until unsubscribed, and stops in the page first', async () => {
    const sent = stubHost({ ok: true, body: '41' }, { ok: true, body: '42' });
    const seven: unknown[] = [];
    const seventy: unknown[] = [];
    const stopSeven = await listenHost('pty:data:7', (payload) => seven.push(payload));
    await listenHost('pty:data:70', (payload) => seventy.push(payload));
    const [first, second] = sent.map((request) => request.body as { handler: number });
    expect(sent.map((request) => request.command)).toEqual(['event.listen', 'event.listen']);
    expect(sent[0]?.body).toMatchObject({ event: 'pty:data:7' });

    runtime().deliver([
      [first?.handler ?? 0, 41, 'pty:data:7', { data: 'a' }],
      [second?.handler ?? 0, 42, 'pty:data:70', { data: 'b' }],
    ]);
    expect(seven).toEqual([{ data: 'a' }]);
    expect(seventy).toEqual([{ data: 'b' }]);

    // The host has not answered the unsubscribe yet, and an event still arrives.
    let answerUnlisten: (() => void) | undefined;
    stubSend((command, argumentsJson) => {
      sent.push({ command, body: JSON.parse(argumentsJson) });
      return new Promise((resolve) => {
        answerUnlisten = () => resolve([true, 'null']);
      });
    });
    const stopping = stopSeven();
    runtime().deliver([[first?.handler ?? 0, 41, 'pty:data:7', { data: 'late' }]]);
    expect(seven).toEqual([{ data: 'a' }]);
    expect(sent.at(-1)).toEqual({
      command: 'event.unlisten',
      body: { event: 'pty:data:7', eventId: 41 },
    });
    answerUnlisten?.();
    await expect(stopping).resolves.toBeUndefined();
  });

  // Bytes travel beside the batch's text: each delivery of bytes names its
  // array by index, and the handler gets that array itself, never text.
  it('hands each handler the byte array its delivery names, between text deliveries', async () => {
    const sent = stubHost({ ok: true, body: '41' }, { ok: true, body: '42' });
    const output: unknown[] = [];
    const exits: unknown[] = [];
    await listenHost('pty:data:7', (payload) => output.push(payload));
    await listenHost('pty:exit:7', (payload) => exits.push(payload));
    const [data, exit] = sent.map((request) => (request.body as { handler: number }).handler);
    const first = new Uint8Array([0x63, 0xc3]);
    const second = new Uint8Array([0xa9, 0x00]);
    runtime().deliver(
      [
        [data ?? 0, 41, 'pty:data:7', null, 1],
        [exit ?? 0, 42, 'pty:exit:7', { code: 0, signal: null }],
        [data ?? 0, 41, 'pty:data:7', null, 0],
      ],
      [first, second],
    );
    expect(output).toEqual([second, first]);
    expect(output[0]).toBe(second);
    expect(exits).toEqual([{ code: 0, signal: null }]);
  });

  it('registers nothing when the host refuses the subscription', async () => {
    const sent = stubHost({
      ok: false,
      body: '{"kind":"failed","message":"Event name must not be empty"}',
    });
    const handler = vi.fn();
    await expect(listenHost('', handler)).rejects.toMatchObject({ kind: 'failed' });
    const handlerId = (sent[0]?.body as { handler: number }).handler;
    runtime().deliver([[handlerId, 1, '', 'x']]);
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering a batch when one handler throws', async () => {
    const sent = stubHost({ ok: true, body: '1' }, { ok: true, body: '2' });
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
      { ok: true, body: 'null' },
      { ok: false, body: '{"kind":"failed","message":"validation error: not allowed"}' },
    );
    await expect(openExternal('https://hub.orvel.ai/packs')).resolves.toBeUndefined();
    await expect(openExternal('file:///etc/passwd')).rejects.toMatchObject({ kind: 'failed' });
    expect(sent.map((request) => [request.command, request.body])).toEqual([
      ['shell.open', { target: 'https://hub.orvel.ai/packs' }],
      ['shell.open', { target: 'file:///etc/passwd' }],
    ]);
  });
});

describe('runHostProgram', () => {
  it('sends the program with its arguments as a list and yields the output unchanged', async () => {
    const output = { code: 0, signal: null, stdout: 'workstation\n', stderr: '' };
    const sent = stubHost(
      { ok: true, body: JSON.stringify(output) },
      { ok: true, body: JSON.stringify(output) },
      { ok: true, body: JSON.stringify(output) },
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
      ok: false,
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
