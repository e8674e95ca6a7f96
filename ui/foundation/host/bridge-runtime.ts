import { HostError, hostErrorFromReply } from './host-error.ts';

/**
 * One event on its way from the host: [handler id, subscription id, event
 * name, payload]. An event whose payload is bytes (a terminal's output) has
 * `null` there and the index of its bytes among the batch's byte payloads
 * after it: bytes never travel as text.
 */
export type EventDelivery = readonly [
  handler: number,
  eventId: number,
  event: string,
  payload: unknown,
  bytesIndex?: number,
];

/** What a handler receives for each event. */
export interface HostEvent<T> {
  readonly event: string;
  readonly id: number;
  readonly payload: T;
}

/**
 * The page's end of the command bridge. Calls go through the entry point the
 * app's web-process extension gives the app's own top-level document
 * (`__ORVEL_HOST_SEND__(command, argumentsJson)`), whose promise settles with
 * `[ok, text]`: the JSON result, or the host's `{kind, message}` error.
 * Events travel the other way: the extension hands each batch from the host to
 * `__ORVEL_HOST_BRIDGE__.deliver([...], [byte payloads])`.
 */
export interface BridgeRuntime {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<() => Promise<void>>;
  deliver(batch: readonly EventDelivery[], bytePayloads?: readonly Uint8Array[]): void;
}

/** The global the host's event deliveries look for. */
export const RUNTIME_GLOBAL = '__ORVEL_HOST_BRIDGE__';

/** The extension's entry point; absent from every document that is not the app's own. */
export const SEND_GLOBAL = '__ORVEL_HOST_SEND__';

type SendToHost = (command: string, argumentsJson: string) => Promise<[boolean, string]>;

function sendToHost(command: string, argumentsJson: string): Promise<[boolean, string]> {
  const send = (globalThis as unknown as Record<string, SendToHost | undefined>)[SEND_GLOBAL];
  if (typeof send !== 'function') {
    return Promise.reject(
      new HostError('failed', 'the host bridge is not available in this document'),
    );
  }
  return send(command, argumentsJson);
}

export function createBridgeRuntime(): BridgeRuntime {
  const handlers = new Map<number, (event: HostEvent<unknown>) => void>();
  let nextHandler = 1;

  async function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    let reply: [boolean, string];
    try {
      reply = await sendToHost(command, JSON.stringify(args));
    } catch (error) {
      if (error instanceof HostError) throw error;
      // The message never reached the host or its answer never came back.
      throw new HostError('failed', `the host did not answer ${command}: ${String(error)}`);
    }
    const [succeeded, text] = reply;
    if (!succeeded) {
      throw hostErrorFromReply(text);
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

  function deliver(
    batch: readonly EventDelivery[],
    bytePayloads: readonly Uint8Array[] = [],
  ): void {
    for (const [handlerId, eventId, event, payload, bytesIndex] of batch) {
      const handler = handlers.get(handlerId);
      if (handler === undefined) continue;
      try {
        handler({
          event,
          id: eventId,
          payload: bytesIndex === undefined ? payload : bytePayloads[bytesIndex],
        });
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
