import { afterEach, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL } from '../config.ts';
import { ApiError } from './api-error.ts';
import {
  cancelPackRun,
  getCurrentUser,
  getPackRun,
  getSpend,
  listBridges,
  listPackRuns,
  listUserPacks,
  loginRequest,
  logoutRequest,
  runPack,
} from './endpoints.ts';

interface Reply {
  readonly status: number;
  readonly body?: unknown;
}

interface SentRequest {
  readonly method: string;
  readonly path: string;
  readonly body: unknown;
  readonly contentType: string | null;
}

/**
 * Answers each request with the next reply in order and records what was
 * sent, with the base URL taken off so that cases read as service paths.
 */
function serviceStub(...replies: Reply[]) {
  const sent: SentRequest[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({
      method: init.method ?? 'GET',
      path: url.startsWith(API_BASE_URL) ? url.slice(API_BASE_URL.length) : url,
      body: init.body,
      contentType: new Headers(init.headers).get('Content-Type'),
    });
    const reply = replies.shift();
    if (reply === undefined) throw new Error(`unexpected request to ${url}`);
    const text = reply.body === undefined ? '' : JSON.stringify(reply.body);
    return new Response(reply.status === 204 ? null : text, { status: reply.status });
  });
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const ada = { email: 'ada@example.com', display_name: 'ada', id: 'u1' };

describe('getCurrentUser', () => {
  it.each<{ name: string; replies: Reply[]; user: unknown; paths: string[] }>([
    {
      name: 'signed in',
      replies: [{ status: 200, body: ada }],
      user: ada,
      paths: ['/v1/users/me'],
    },
    {
      name: '401 means signed out',
      replies: [{ status: 401 }],
      user: undefined,
      paths: ['/v1/users/me'],
    },
    {
      name: 'empty success means signed out',
      replies: [{ status: 200 }],
      user: undefined,
      paths: ['/v1/users/me'],
    },
    {
      name: 'JSON null means signed out',
      replies: [{ status: 200, body: null }],
      user: undefined,
      paths: ['/v1/users/me'],
    },
    {
      name: '404 then the user at /v1/me',
      replies: [{ status: 404 }, { status: 200, body: ada }],
      user: ada,
      paths: ['/v1/users/me', '/v1/me'],
    },
    {
      name: '404 then 401',
      replies: [{ status: 404 }, { status: 401 }],
      user: undefined,
      paths: ['/v1/users/me', '/v1/me'],
    },
  ])('$name', async ({ replies, user, paths }) => {
    const sent = serviceStub(...replies);
    await expect(getCurrentUser()).resolves.toEqual(user);
    expect(sent.map((request) => request.path)).toEqual(paths);
  });

  it.each<{ name: string; replies: Reply[]; paths: string[] }>([
    {
      name: '404 then 500 fails with the second error',
      replies: [{ status: 404 }, { status: 500 }],
      paths: ['/v1/users/me', '/v1/me'],
    },
    {
      name: '500 fails without asking /v1/me',
      replies: [{ status: 500 }],
      paths: ['/v1/users/me'],
    },
  ])('$name', async ({ replies, paths }) => {
    const sent = serviceStub(...replies);
    const error: unknown = await getCurrentUser().catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 500 });
    expect(sent.map((request) => request.path)).toEqual(paths);
  });
});

describe('loginRequest and logoutRequest', () => {
  it('sends the credentials form-encoded, user name first, never as JSON', async () => {
    const sent = serviceStub({ status: 200, body: { access_token: 'ignored' } });
    await expect(loginRequest('a+b@example.com', ' p&ss w=rd ')).resolves.toBeUndefined();
    expect(sent).toEqual([
      {
        method: 'POST',
        path: '/auth/jwt/login',
        body: 'username=a%2Bb%40example.com&password=+p%26ss+w%3Drd+',
        contentType: 'application/x-www-form-urlencoded',
      },
    ]);
  });

  it('fails with the service error on wrong credentials', async () => {
    serviceStub({ status: 400, body: { detail: 'LOGIN_BAD_CREDENTIALS' } });
    await expect(loginRequest('a@b.c', 'x')).rejects.toMatchObject({ status: 400 });
  });

  it.each([
    { status: 204, outcome: 'resolves' },
    { status: 401, outcome: 'resolves' },
    { status: 500, outcome: 'rejects' },
  ])('logout answered with $status $outcome', async ({ status, outcome }) => {
    const sent = serviceStub({ status });
    const result = logoutRequest();
    if (outcome === 'resolves') await expect(result).resolves.toBeUndefined();
    else await expect(result).rejects.toBeInstanceOf(ApiError);
    expect(sent).toEqual([
      { method: 'POST', path: '/auth/jwt/logout', body: undefined, contentType: null },
    ]);
  });
});

describe('normalised lists', () => {
  const entry = { id: 'lic-1', pack_slug: 'blog' };
  it.each([
    { name: 'bare array', body: [entry], list: [entry] },
    { name: 'object with items', body: { items: [entry], total: 1 }, list: [entry] },
    { name: 'object without items', body: { total: 0 }, list: [] },
    { name: 'empty reply', body: undefined, list: [] },
    { name: 'items that is not a list', body: { items: 'none' }, list: [] },
  ])('$name', async ({ body, list }) => {
    const sent = serviceStub({ status: 200, body }, { status: 200, body });
    await expect(listUserPacks()).resolves.toEqual(list);
    await expect(listBridges()).resolves.toEqual(list);
    expect(sent.map((request) => request.path)).toEqual(['/v1/licenses', '/v1/bridges']);
  });
});

describe('listPackRuns', () => {
  it.each([
    { filters: undefined, path: '/v1/pack-runs' },
    { filters: { status: '', cursor: undefined }, path: '/v1/pack-runs' },
    { filters: { status: null, cursor: 'c1' }, path: '/v1/pack-runs?cursor=c1' },
    {
      filters: { status: 'running', cursor: 'abc' },
      path: '/v1/pack-runs?status=running&cursor=abc',
    },
    {
      filters: { cursor: 'a b/c&d', status: 'failed' },
      path: '/v1/pack-runs?cursor=a+b%2Fc%26d&status=failed',
    },
  ])('asks $path', async ({ filters, path }) => {
    const sent = serviceStub({ status: 200, body: { items: [], next_cursor: null } });
    await listPackRuns(filters);
    expect(sent[0]?.path).toBe(path);
  });

  it('turns a bare array into a page without a next cursor', async () => {
    const run = { id: 'r1', pack_id: 'p', license_id: 'l', status: 'finished' };
    serviceStub({ status: 200, body: [run] });
    await expect(listPackRuns()).resolves.toEqual({ items: [run], next_cursor: null });
  });

  it('takes a page as it came', async () => {
    const page = { items: [], next_cursor: 'n2' };
    serviceStub({ status: 200, body: page });
    await expect(listPackRuns({ status: 'queued' })).resolves.toEqual(page);
  });
});

describe('run and spend operations', () => {
  it('starts a run with the request as JSON and the pack id in the path', async () => {
    const sent = serviceStub({ status: 201, body: { run_id: 'run-9' } });
    const request = { license_id: 'lic-1', bridge_instance_id: 'br-1', params: { topic: 'x' } };
    await expect(runPack('pack-1', request)).resolves.toEqual({ run_id: 'run-9' });
    expect(sent).toEqual([
      {
        method: 'POST',
        path: '/v1/packs/pack-1/run',
        body: JSON.stringify(request),
        contentType: 'application/json',
      },
    ]);
  });

  it('reads and cancels a run', async () => {
    const run = { id: 'r1', status: 'running' };
    const sent = serviceStub({ status: 200, body: run }, { status: 202, body: { ok: true } });
    await expect(getPackRun('r1')).resolves.toEqual(run);
    await expect(cancelPackRun('r1')).resolves.toBeUndefined();
    expect(sent.map(({ method, path, body }) => [method, path, body])).toEqual([
      ['GET', '/v1/pack-runs/r1', undefined],
      ['POST', '/v1/pack-runs/r1/cancel', undefined],
    ]);
  });

  // An id with a slash, a query or a dot segment once reached another route
  // of the service; each id now stays inside its own path segment.
  it.each([
    { id: 'a/b', run: '/v1/packs/a%2Fb/run', record: '/v1/pack-runs/a%2Fb' },
    { id: 'x?admin=1', run: '/v1/packs/x%3Fadmin%3D1/run', record: '/v1/pack-runs/x%3Fadmin%3D1' },
    { id: 'r#1 é', run: '/v1/packs/r%231%20%C3%A9/run', record: '/v1/pack-runs/r%231%20%C3%A9' },
  ])('keeps the id $id inside its path segment', async ({ id, run, record }) => {
    const sent = serviceStub(
      { status: 201, body: { run_id: 'r' } },
      { status: 200, body: {} },
      { status: 202 },
    );
    await runPack(id, { license_id: 'l', bridge_instance_id: 'b' });
    await getPackRun(id);
    await cancelPackRun(id);
    expect(sent.map((request) => request.path)).toEqual([run, record, `${record}/cancel`]);
  });

  it.each(['', '.', '..'])(
    'refuses the id "%s", which no encoding keeps in its segment',
    async (id) => {
      const sent = serviceStub();
      await expect(getPackRun(id)).rejects.toThrow(`Invalid id: "${id}"`);
      await expect(runPack(id, { license_id: 'l', bridge_instance_id: 'b' })).rejects.toThrow(
        TypeError,
      );
      expect(sent).toEqual([]);
    },
  );

  it.each([
    { range: undefined, path: '/v1/observability/spend?range=7d' },
    { range: '30d', path: '/v1/observability/spend?range=30d' },
    { range: 'month', path: '/v1/observability/spend?range=month' },
  ])('asks for spend in range $range', async ({ range, path }) => {
    const sent = serviceStub({ status: 200, body: { packs: [] } });
    await expect(getSpend(range)).resolves.toEqual({ packs: [] });
    expect(sent[0]?.path).toBe(path);
  });

  it('raises ApiError for a bridge that is offline', async () => {
    serviceStub({ status: 503, body: { detail: 'Bridge offline' } });
    await expect(runPack('p', { license_id: 'l', bridge_instance_id: 'b' })).rejects.toMatchObject({
      status: 503,
      message: 'Bridge offline',
    });
  });
});
