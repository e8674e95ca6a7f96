import { afterEach, describe, expect, it } from 'vitest';

import {
  invokeHost,
  listenHost,
  openExternal,
  runHostProgram,
} from '../foundation/host/host-bridge.ts';
import { FakeHostRefusal, installFakeHost, type FakeHost } from './fake-host-bridge.ts';

/**
 * `invokeHost` with any name and arguments: the fake must answer names no
 * view calls, and calls the command map would refuse, as the host does.
 */
const invokeAnyCommand = invokeHost as unknown as (
  command: string,
  args?: Record<string, unknown>,
) => Promise<unknown>;

let host: FakeHost | undefined;

afterEach(() => {
  host?.restore();
  host = undefined;
});

// Views' tests rely on the fake answering as the real host does.
describe('the fake host', () => {
  it('answers its commands and refuses others with the host texts', async () => {
    host = installFakeHost({
      commands: {
        vault_list: () => [{ id: 'k1' }],
        vault_test: () => {
          throw new FakeHostRefusal('provider unreachable');
        },
      },
    });
    await expect(invokeAnyCommand('vault_list')).resolves.toEqual([{ id: 'k1' }]);
    await expect(invokeAnyCommand('vault_test', { id: 'k1' })).rejects.toMatchObject({
      kind: 'failed',
      message: 'provider unreachable',
    });
    await expect(invokeAnyCommand('pty_spawn')).rejects.toMatchObject({
      message: 'Command pty_spawn not found',
    });
    await expect(invokeAnyCommand('store.get')).rejects.toMatchObject({
      message: 'Command store.get not allowed by ACL',
    });
    expect(host.calls.map((call) => call.command)).toEqual([
      'vault_list',
      'vault_test',
      'pty_spawn',
      'store.get',
    ]);
  });

  it('delivers emitted events to current subscriptions only', async () => {
    host = installFakeHost();
    const received: unknown[] = [];
    const stop = await listenHost<{ data: string }>('pty:data:7', (payload) =>
      received.push(payload.data),
    );
    host.emit('pty:data:7', { data: 'one' });
    host.emit('pty:data:70', { data: 'other' });
    expect(host.subscriptions()).toEqual(['pty:data:7']);
    await stop();
    host.emit('pty:data:7', { data: 'two' });
    expect(received).toEqual(['one']);
    expect(host.subscriptions()).toEqual([]);
  });

  it('opens allowed targets and runs only the programs it was given', async () => {
    host = installFakeHost({
      programs: { hostname: { code: 0, signal: null, stdout: 'box\n', stderr: '' } },
    });
    await openExternal('https://hub.orvel.ai/forgot-password');
    await expect(openExternal('file:///etc/passwd')).rejects.toMatchObject({ kind: 'failed' });
    expect(host.opened).toEqual(['https://hub.orvel.ai/forgot-password']);
    await expect(runHostProgram('hostname')).resolves.toMatchObject({ stdout: 'box\n' });
    await expect(runHostProgram('open', ['-a', 'Terminal'])).rejects.toMatchObject({
      kind: 'not-allowed',
    });
  });
});
