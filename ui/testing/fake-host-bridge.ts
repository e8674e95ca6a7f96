import { errorText } from '../foundation/error-text.ts';
import {
  type EventDelivery,
  installBridgeRuntime,
  SEND_GLOBAL,
} from '../foundation/host/bridge-runtime.ts';
import type { HostErrorKind } from '../foundation/host/host-error.ts';
import type { ProgramOutput } from '../foundation/host/host-bridge.ts';

/**
 * A fake host for views' tests. It answers the page's bridge requests the way
 * the real host does (same wire format, same refusal texts), so the real
 * `invokeHost`, `listenHost`, `openExternal` and `runHostProgram` run
 * unchanged against it:
 *
 *   const host = installFakeHost({ commands: { vault_list: () => [] } });
 *   ...render the view, act...
 *   host.emit('pty:data:7', { data: 'hello' });
 *   expect(host.calls).toContainEqual({ command: 'vault_list', args: {} });
 *   host.restore();
 */

/** Throw this from a fake command to fail with a given kind and text. */
export class FakeHostRefusal extends Error {
  readonly kind: HostErrorKind;

  constructor(message: string, kind: HostErrorKind = 'failed') {
    super(message);
    this.kind = kind;
  }
}

export type FakeCommand = (args: Record<string, unknown>) => unknown;

export interface FakeHostOptions {
  /** Host commands and granted operations, by name. A thrown error fails the call. */
  commands?: Record<string, FakeCommand>;
  /** Programs `runHostProgram` may run, by name, with what they print. */
  programs?: Record<string, ProgramOutput>;
}

export interface FakeHostCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  /** Every call the page made, in order. */
  readonly calls: FakeHostCall[];
  /** Every target the page asked to open, in order. */
  readonly opened: string[];
  setCommand(name: string, command: FakeCommand): void;
  /** Delivers an event to the page's current subscriptions of that name. */
  emit(event: string, payload: unknown): void;
  /** The names of the events the page is subscribed to now, one per subscription. */
  subscriptions(): string[];
  restore(): void;
}

// The host's shell-open rule: mailto:, tel:, http: and https: targets only.
const OPEN_RULE = /^((mailto:\w+)|(tel:\w+)|(https?:\/\/\w+)).+$/;

/** The host's reply as its web-process extension hands it to the page: `[ok, JSON text]`. */
type Reply = [boolean, string];

function reply(body: unknown): Reply {
  return [true, JSON.stringify(body)];
}

function refusal(kind: HostErrorKind, message: string): Reply {
  return [false, JSON.stringify({ kind, message })];
}

export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const commands = new Map(Object.entries(options.commands ?? {}));
  const programs = options.programs ?? {};
  const calls: FakeHostCall[] = [];
  const opened: string[] = [];
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextEventId = 1;
  const runtime = installBridgeRuntime(window);

  const builtIns: Record<string, FakeCommand> = {
    'event.listen': (args) => {
      const eventId = nextEventId++;
      subscriptions.set(eventId, { event: String(args.event), handler: Number(args.handler) });
      return eventId;
    },
    'event.unlisten': (args) => {
      subscriptions.delete(Number(args.eventId));
      return null;
    },
    'shell.open': (args) => {
      const target = String(args.target);
      if (!OPEN_RULE.test(target)) {
        throw new FakeHostRefusal(
          `validation error: the target \`${target}\` is not allowed to be opened: it must be a ` +
            'mailto: or tel: target or an http or https address',
        );
      }
      opened.push(target);
      return null;
    },
    'shell.execute': (args) => {
      const program = String(args.program);
      const output = programs[program];
      if (output === undefined || (Array.isArray(args.args) && args.args.length > 0)) {
        throw new FakeHostRefusal('Command shell.execute not allowed by ACL', 'not-allowed');
      }
      return output;
    },
  };

  async function answer(command: string, args: Record<string, unknown>): Promise<Reply> {
    calls.push({ command, args });
    const handler = commands.get(command) ?? builtIns[command];
    if (handler === undefined) {
      return command.includes('.')
        ? refusal('not-allowed', `Command ${command} not allowed by ACL`)
        : refusal('not-found', `Command ${command} not found`);
    }
    try {
      return reply((await handler(args)) ?? null);
    } catch (error) {
      if (error instanceof FakeHostRefusal) return refusal(error.kind, error.message);
      return refusal('failed', errorText(error));
    }
  }

  const page = globalThis as unknown as Record<string, unknown>;
  page[SEND_GLOBAL] = (command: string, argumentsJson: string): Promise<Reply> =>
    answer(command, JSON.parse(argumentsJson) as Record<string, unknown>);

  return {
    calls,
    opened,
    setCommand(name, command) {
      commands.set(name, command);
    },
    emit(event, payload) {
      const batch: EventDelivery[] = [];
      for (const [eventId, subscription] of subscriptions) {
        if (subscription.event === event)
          batch.push([subscription.handler, eventId, event, payload]);
      }
      runtime.deliver(batch);
    },
    subscriptions() {
      return [...subscriptions.values()].map((subscription) => subscription.event);
    },
    restore() {
      Reflect.deleteProperty(page, SEND_GLOBAL);
    },
  };
}
