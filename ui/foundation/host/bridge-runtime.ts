import { HostError, hostErrorFromReply } from './host-error.ts';

/** One event on its way from the host: [handler id, subscription id, event name, payload]. */
export type EventDelivery = readonly [
  handler: number,
  eventId: number,
  event: string,
  payload: unknown,
];

/** What a handler receives for each event. */
export interface HostEvent<T> {
  readonly event: string;
  readonly id: number;
  readonly payload: T;
}

/**
 * The page's end of the command bridge. Calls travel as
 * `POST ipc://localhost/<command>` with the JSON arguments as the body; the
 * host answers with the JSON result, or with `{kind, message}` and an error
 * status. Events travel the other way: the host evaluates
 * `__ORVEL_HOST_BRIDGE__.deliver([...])` in the page.
 */
export interface BridgeRuntime {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<() => Promise<void>>;
  deliver(batch: readonly EventDelivery[]): void;
}

/** The global the host's event deliveries look for. */
export const RUNTIME_GLOBAL = '__ORVEL_HOST_BRIDGE__';

const IPC_ENDPOINT = 'ipc://localhost/';

export function createBridgeRuntime(): BridgeRuntime {
  const handlers = new Map<number, (event: HostEvent<unknown>) => void>();
  let nextHandler = 1;

  async function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    // A text body keeps this a simple cross-origin request: no preflight, one round trip.
    const response = await fetch(IPC_ENDPOINT + encodeURIComponent(command), {
      method: 'POST',
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) {
      throw hostErrorFromReply(response.status, text);
    }
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new HostError('failed', `the host answered ${command} with a reply that is not JSON`);
    }
  }

  async function listen(
    event: string,
    handler: (event: HostEvent<unknown>) => void,
  ): Promise<() => Promise<void>> {
    const handlerId = nextHandler++;
    handlers.set(handlerId, handler);
    let eventId: unknown;
    try {
      eventId = await invoke('event.listen', { event, handler: handlerId });
    } catch (error) {
      handlers.delete(handlerId);
      throw error;
    }
    return async () => {
      // Delivery stops in the page first, so nothing arrives while the host
      // is still being told.
      handlers.delete(handlerId);
      await invoke('event.unlisten', { event, eventId });
    };
  }

  function deliver(batch: readonly EventDelivery[]): void {
    for (const [handlerId, eventId, event, payload] of batch) {
      const handler = handlers.get(handlerId);
      if (handler === undefined) continue;
      try {
        handler({ event, id: eventId, payload });
      } catch (error) {
        // One failing handler must not keep the rest of the batch from their events.
        console.error('host event handler failed:', error);
      }
    }
  }

  return { invoke, listen, deliver };
}

/**
 * The page's one runtime, made on first use and kept on the window where the
 * host's deliveries find it. The property can be neither replaced nor
 * removed, so no later script can take the page's events.
 */
export function installBridgeRuntime(target: Window & typeof globalThis): BridgeRuntime {
  const existing = Object.getOwnPropertyDescriptor(target, RUNTIME_GLOBAL);
  if (existing !== undefined) {
    return existing.value as BridgeRuntime;
  }
  const runtime = Object.freeze(createBridgeRuntime());
  Object.defineProperty(target, RUNTIME_GLOBAL, {
    value: runtime,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  return runtime;
}
