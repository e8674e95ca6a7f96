import { ApiError } from '../service/api-error.ts';
import { apiClient, pathSegment } from '../service/api-request.ts';
import { serviceDetail } from '../service/service-client.ts';
import { EventStreamParser } from './event-stream-parser.ts';

// Payloads as the service sends them; they are parsed JSON and not checked.
export interface RunOutputPayload {
  readonly seq: number;
  readonly stream: string;
  readonly line: string;
}

/**
 * Lines whose seqs follow one another, in one event of the batched form: the
 * first line's seq (each further line's is one more), the texts in order, and
 * the places in `lines` of the lines from the error stream.
 */
export interface RunOutputBatchPayload {
  readonly seq: number;
  readonly lines: readonly string[];
  readonly stderr: readonly number[];
}

export interface RunFinishedPayload {
  readonly status: string;
  readonly exit_code?: number | null;
  readonly error?: string | null;
}

export interface RunErrorPayload {
  readonly message: string;
}

export interface RunStreamHandlers {
  readonly onEvent?: (payload: RunOutputPayload) => void;
  /** Called for the batched form's events, which come only when `batched` was asked for. */
  readonly onBatch?: (payload: RunOutputBatchPayload) => void;
  readonly onFinished?: (payload: RunFinishedPayload) => void;
  readonly onError?: (payload: RunErrorPayload) => void;
}

type PayloadHandler = (payload: unknown) => void;

function handlerFor(eventName: string, handlers: RunStreamHandlers): PayloadHandler | undefined {
  switch (eventName) {
    case 'output':
      return handlers.onEvent as PayloadHandler | undefined;
    case 'output-batch':
      return handlers.onBatch as PayloadHandler | undefined;
    case 'finished':
      return handlers.onFinished as PayloadHandler | undefined;
    case 'error':
      return handlers.onError as PayloadHandler | undefined;
    default:
      return undefined;
  }
}

function dispatchBlock(
  eventName: string,
  data: string,
  handlers: RunStreamHandlers,
  signal: AbortSignal | undefined,
): void {
  // Once the caller has aborted, no handler is called again, even for blocks
  // that arrived in the same chunk.
  if (signal?.aborted === true) return;
  const handler = handlerFor(eventName, handlers);
  if (handler === undefined) return;
  let payload: unknown;
  try {
    payload = JSON.parse(data);
  } catch {
    // A malformed event is dropped; the rest of the run's output still counts.
    return;
  }
  handler(payload);
}

/** A refused stream's body, or nothing when it cannot be read. */
async function refusalBody(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return '';
  }
}

/**
 * The service explains a refused stream as JSON with a text `detail`; a user
 * should read that text, not the JSON around it. Any other body is shown as
 * it came.
 */
function refusalMessage(body: string): string {
  try {
    return serviceDetail(JSON.parse(body)) ?? body;
  } catch {
    // Not JSON: the text itself is the explanation.
    return body;
  }
}

export interface StreamOptions {
  /**
   * The `seq` of the last output line already received. The service then
   * sends only the lines after it, so re-attaching does not replay the log.
   */
  readonly lastEventId?: number;
  /** Called once the service has accepted the stream, before any event. */
  readonly onOpen?: () => void;
  /**
   * Asks for the batched form, one event for many lines, which takes a few
   * bytes a line on the wire instead of about eighty. A service that does not
   * know it sends line events, so `onEvent` must still be handled.
   */
  readonly batched?: boolean;
}

function requestHeaders(options: StreamOptions): Record<string, string> {
  const headers: Record<string, string> = { Accept: 'text/event-stream' };
  if (options.lastEventId !== undefined) headers['Last-Event-ID'] = String(options.lastEventId);
  return headers;
}

/**
 * Reads the output stream of one pack run and hands its events to the
 * handlers, one at a time, in arrival order. Completes when the service ends
 * the stream or the caller aborts while it is being read; fails when the
 * stream cannot be opened, a handler throws, or reading fails otherwise.
 */
export async function streamPackRun(
  runId: string,
  handlers: RunStreamHandlers,
  signal?: AbortSignal,
  options: StreamOptions = {},
): Promise<void> {
  const form = options.batched === true ? '?form=batch' : '';
  const response = await apiClient.send(`/v1/pack-runs/${pathSegment(runId)}/stream${form}`, {
    headers: requestHeaders(options),
    signal,
  });
  if (!response.ok) {
    const text = refusalMessage(await refusalBody(response));
    throw new ApiError(response.status, text || response.statusText || 'stream failed');
  }
  if (response.body === null) throw new ApiError(0, 'stream has no body');
  options.onOpen?.();

  const reader = response.body.getReader();
  const parser = new EventStreamParser((eventName, data) =>
    dispatchBlock(eventName, data, handlers, signal),
  );
  // The reader runs in the run stream's worker, where a chunk can be parsed
  // whole: the page's thread is not held meanwhile.
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        if (signal?.aborted === true) return;
        throw error;
      }
      if (chunk.done) return;
      parser.push(chunk.value);
      if (signal?.aborted === true) return;
    }
  } catch (error) {
    // Nothing will read the rest of this reply: stop the transfer.
    reader.cancel().catch(() => undefined);
    throw error;
  } finally {
    try {
      reader.releaseLock();
    } catch {
      // The hold is gone either way; there is nothing left to release.
    }
  }
}
