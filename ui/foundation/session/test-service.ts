import { vi } from 'vitest';

import { API_BASE_URL } from '../config.ts';

/** What a fake route answers: a reply, or a thrown transport failure. */
export type RouteAnswer = Response | Promise<Response> | (() => Response | Promise<Response>);

export interface RecordedRequest {
  readonly method: string;
  readonly path: string;
  readonly body: string | undefined;
}

/**
 * A stand-in for the Orvel service behind `fetch`, for session tests. Routes
 * are "METHOD /path"; each answer is used once, the last one for good. A
 * request to a route with no answer fails as a refused connection would.
 */
export function fakeService(routes: Record<string, RouteAnswer[]>) {
  const requests: RecordedRequest[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? 'GET';
    const path = url.slice(API_BASE_URL.length);
    requests.push({ method, path, body: typeof init.body === 'string' ? init.body : undefined });
    const answers = routes[`${method} ${path}`];
    const answer = answers !== undefined && answers.length > 1 ? answers.shift() : answers?.[0];
    if (answer === undefined) throw new TypeError('Load failed');
    return typeof answer === 'function' ? answer() : answer;
  });
  return {
    requests,
    count: (route: string) => requests.filter((r) => `${r.method} ${r.path}` === route).length,
  };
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
