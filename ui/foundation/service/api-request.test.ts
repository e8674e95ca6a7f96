import { afterEach, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL } from '../config.ts';
import { ApiError } from './api-error.ts';
import { apiRequest } from './api-request.ts';
import type { RequestOptions } from './api-request.ts';
import { ServiceUnreachableError } from './service-unreachable.ts';

interface Reply {
  readonly status: number;
  readonly body?: string;
  readonly statusText?: string;
}

function stubFetch(reply: Reply) {
  const fetchStub = vi.fn<(url: string, init: RequestInit) => Promise<Response>>(
    async () =>
      new Response(reply.status === 204 ? null : (reply.body ?? ''), {
        status: reply.status,
        statusText: reply.statusText ?? '',
      }),
  );
  vi.stubGlobal('fetch', fetchStub);
  return fetchStub;
}

function sentRequest(fetchStub: ReturnType<typeof stubFetch>) {
  const call = fetchStub.mock.calls[0];
  if (call === undefined) throw new Error('fetch was not called');
  const [url, init] = call;
  return { url, init, headers: new Headers(init.headers) };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('apiRequest results', () => {
  it.each([
    { name: '204 yields nothing', reply: { status: 204 }, result: undefined },
    { name: 'empty 200 yields nothing', reply: { status: 200, body: '' }, result: undefined },
    {
      name: 'JSON 200 yields the value',
      reply: { status: 200, body: '{"a":[1]}' },
      result: { a: [1] },
    },
    { name: 'JSON null yields null', reply: { status: 200, body: 'null' }, result: null },
    {
      name: 'non-JSON 200 yields the text',
      reply: { status: 200, body: 'plain' },
      result: 'plain',
    },
  ])('$name', async ({ reply, result }) => {
    stubFetch(reply);
    await expect(apiRequest('/x')).resolves.toEqual(result);
  });

  it('does not read the body of a 204 reply', async () => {
    const text = vi.fn(async () => {
      throw new Error('the body of a 204 reply was read');
    });
    vi.stubGlobal('fetch', async () => ({ status: 204, ok: true, statusText: '', text }));
    await expect(apiRequest('/x')).resolves.toBeUndefined();
    expect(text).not.toHaveBeenCalled();
  });
});

describe('apiRequest errors', () => {
  it.each([
    {
      name: 'text detail is the message',
      reply: { status: 500, body: '{"detail":"Disk full"}', statusText: 'Internal Server Error' },
      message: 'Disk full',
      detail: { detail: 'Disk full' },
    },
    {
      name: 'list detail falls back to the status text',
      reply: { status: 422, body: '{"detail":[{"loc":["x"]}]}', statusText: 'Unprocessable' },
      message: 'Unprocessable',
      detail: { detail: [{ loc: ['x'] }] },
    },
    {
      name: 'object detail falls back to the status text',
      reply: { status: 400, body: '{"detail":{"code":7}}', statusText: 'Bad Request' },
      message: 'Bad Request',
      detail: { detail: { code: 7 } },
    },
    {
      name: 'empty body and empty status text give the fixed text',
      reply: { status: 500, body: '', statusText: '' },
      message: 'Request failed',
      detail: undefined,
    },
    {
      name: 'non-JSON body is kept as text',
      reply: { status: 502, body: '<html>gateway</html>', statusText: '' },
      message: 'Request failed',
      detail: '<html>gateway</html>',
    },
    {
      name: 'a JSON text body is not mistaken for a detail member',
      reply: { status: 503, body: '"busy"', statusText: 'Service Unavailable' },
      message: 'Service Unavailable',
      detail: 'busy',
    },
  ])('$name', async ({ reply, message, detail }) => {
    stubFetch(reply);
    const error: unknown = await apiRequest('/x').catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', status: reply.status, message, detail });
  });

  // Regression: a stopped service surfaced as the engine's bare "Load failed",
  // which names neither the cause nor the address.
  it.each([
    { engine: 'Load failed', path: '/x', address: API_BASE_URL },
    { engine: 'Failed to fetch', path: '/x', address: API_BASE_URL },
    {
      engine: 'Load failed',
      path: 'https://elsewhere.test:81/v1/x',
      address: 'https://elsewhere.test:81',
    },
  ])(
    'turns the network failure "$engine" for $path into a text naming $address',
    async ({ engine, path, address }) => {
      const failure = new TypeError(engine);
      vi.stubGlobal('fetch', async () => {
        throw failure;
      });
      const error: unknown = await apiRequest(path).catch((caught: unknown) => caught);
      expect(error).toBeInstanceOf(ServiceUnreachableError);
      expect(error).toMatchObject({
        message: `Cannot reach the Orvel service at ${address}. Is orvel-service running?`,
        address,
        cause: failure,
      });
    },
  );

  it('passes an abort on unchanged', async () => {
    const abort = new DOMException('The operation was aborted.', 'AbortError');
    vi.stubGlobal('fetch', async () => {
      throw abort;
    });
    await expect(apiRequest('/x')).rejects.toBe(abort);
  });
});

describe('apiRequest requests', () => {
  it.each<{ name: string; path: string; options: RequestOptions; expected: object }>([
    {
      name: 'relative path, GET, no body',
      path: '/v1/licenses',
      options: {},
      expected: {
        url: `${API_BASE_URL}/v1/licenses`,
        method: undefined,
        body: undefined,
        type: null,
      },
    },
    {
      name: 'absolute URL goes out unchanged',
      path: 'https://elsewhere.test/v1/x',
      options: {},
      expected: {
        url: 'https://elsewhere.test/v1/x',
        method: undefined,
        body: undefined,
        type: null,
      },
    },
    {
      name: 'JSON body',
      path: '/p',
      options: { method: 'POST', body: { a: 1 } },
      expected: {
        url: `${API_BASE_URL}/p`,
        method: 'POST',
        body: '{"a":1}',
        type: 'application/json',
      },
    },
    {
      name: 'null body is sent as JSON null',
      path: '/p',
      options: { method: 'PUT', body: null },
      expected: { url: `${API_BASE_URL}/p`, method: 'PUT', body: 'null', type: 'application/json' },
    },
    {
      name: 'form takes precedence over body and replaces a caller content type',
      path: '/p',
      options: {
        method: 'POST',
        form: { b: 'x y', a: 'é&=' },
        body: { ignored: true },
        headers: { 'content-type': 'text/plain' },
      },
      expected: {
        url: `${API_BASE_URL}/p`,
        method: 'POST',
        body: 'b=x+y&a=%C3%A9%26%3D',
        type: 'application/x-www-form-urlencoded',
      },
    },
  ])('$name', async ({ path, options, expected }) => {
    const fetchStub = stubFetch({ status: 200 });
    await apiRequest(path, options);
    const { url, init, headers } = sentRequest(fetchStub);
    expect({
      url,
      method: init.method,
      body: init.body,
      type: headers.get('Content-Type'),
    }).toEqual(expected);
    expect(init.credentials).toBe('include');
    expect(headers.get('Accept')).toBe('application/json');
  });

  it('lays caller headers over its own and passes other transport options on', async () => {
    const fetchStub = stubFetch({ status: 200 });
    const controller = new AbortController();
    await apiRequest('/p', {
      headers: { accept: 'text/plain', 'X-Trace': '1' },
      signal: controller.signal,
    });
    const { init, headers } = sentRequest(fetchStub);
    expect(headers.get('Accept')).toBe('text/plain');
    expect(headers.get('X-Trace')).toBe('1');
    expect(init.signal).toBe(controller.signal);
  });
});
