import { vi } from 'vitest';

import { API_BASE_URL } from '../foundation/config.ts';

/** What a fake route answers: a reply, or a thrown transport failure. */
export type RouteAnswer = Response | Promise<Response> | (() => Response | Promise<Response>);

export interface RecordedRequest {
  readonly method: string;
  readonly path: string;
  readonly body: string | undefined;
  readonly headers: Headers;
  readonly signal: AbortSignal | undefined;
}

/**
 * A stand-in for the Orvel service behind `fetch`, for views' tests. Routes
 * are "METHOD /path"; each answer is used once, the last one for good. A
 * request to a route with no answer fails as a refused connection would.
 */
export function fakeService(routes: Record<string, RouteAnswer[]>) {
  const requests: RecordedRequest[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? 'GET';
    const path = url.slice(API_BASE_URL.length);
    requests.push({
      method,
      path,
      body: typeof init.body === 'string' ? init.body : undefined,
      headers: new Headers(init.headers),
      signal: init.signal ?? undefined,
    });
    const answers = routes[`${method} ${path}`];
    const answer = answers !== undefined && answers.length > 1 ? answers.shift() : answers?.[0];
    if (answer === undefined) throw new TypeError('Load failed');
    abortCheck(init.signal);
    const response = await (typeof answer === 'function' ? answer() : answer);
    abortCheck(init.signal);
    return abortable(response, init.signal ?? undefined);
  });
  return {
    requests,
    count: (route: string) => requests.filter((r) => `${r.method} ${r.path}` === route).length,
  };
}

function abortCheck(signal: AbortSignal | null | undefined): void {
  if (signal?.aborted === true) throw new DOMException('The operation was aborted.', 'AbortError');
}

/** The reply's body fails once the request is aborted, as a browser's does. */
function abortable(response: Response, signal: AbortSignal | undefined): Response {
  if (signal === undefined || response.body === null) return response;
  const source = response.body.getReader();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      signal.addEventListener(
        'abort',
        () => {
          controller.error(new DOMException('The operation was aborted.', 'AbortError'));
          source.cancel().catch(() => undefined);
        },
        { once: true },
      );
    },
    async pull(controller) {
      try {
        const chunk = await source.read();
        if (chunk.done) controller.close();
        else controller.enqueue(chunk.value);
      } catch (error) {
        // Once aborted the body has already failed; a late read changes nothing.
        if (!signal.aborted) controller.error(error);
      }
    },
  });
  const { status, statusText, headers } = response;
  return new Response(body, { status, statusText, headers });
}

export const json =
  (value: unknown, status = 200) =>
  () =>
    new Response(JSON.stringify(value), { status });

export const empty =
  (status: number, statusText = '') =>
  () =>
    new Response(status === 204 ? null : '', { status, statusText });

export const unreachable = () => Promise.reject(new TypeError('Load failed'));

/** A reply that arrives only when the test says so. */
export function heldReply() {
  let release: (response: Response) => void = () => undefined;
  const reply = new Promise<Response>((resolve) => {
    release = resolve;
  });
  return { answer: () => reply, release: (response: Response) => release(response) };
}

/** A run's output stream as the service frames it: one block per event. */
export function sseBlock(event: string, data: unknown, id?: number): string {
  const idLine = id === undefined ? '' : `id: ${id}\n`;
  return `event: ${event}\n${idLine}data: ${JSON.stringify(data)}\n\n`;
}

/** A stream reply that sends these blocks and ends. */
export const eventStream =
  (...blocks: string[]) =>
  () =>
    new Response(blocks.join(''), { headers: { 'Content-Type': 'text/event-stream' } });

/**
 * A stream reply held open until the test sends more, ends it, or drops the
 * connection. `answer` may be used for one request only.
 */
export function liveStream() {
  const encoder = new TextEncoder();
  let controller: ReadableStreamDefaultController<Uint8Array> | undefined;
  const body = new ReadableStream<Uint8Array>({
    start(started) {
      controller = started;
    },
  });
  return {
    answer: () => new Response(body, { headers: { 'Content-Type': 'text/event-stream' } }),
    send: (...blocks: string[]) => controller?.enqueue(encoder.encode(blocks.join(''))),
    end: () => controller?.close(),
    drop: () => controller?.error(new TypeError('network connection was lost')),
  };
}
