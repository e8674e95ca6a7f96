import { afterEach, describe, expect, it, vi } from 'vitest';

import { ORVEL_API_URL } from '../config.ts';
import { BridgeApiError, enrollBridge, listEnrolledBridges, revokeBridge } from './bridge-api.ts';

function stubReplies(...replies: Response[]) {
  const fetchStub = vi.fn<(url: string, init: RequestInit) => Promise<Response>>(async () => {
    const reply = replies.shift();
    if (reply === undefined) throw new Error('unexpected request');
    return reply;
  });
  vi.stubGlobal('fetch', fetchStub);
  return fetchStub;
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('bridge API client', () => {
  it('enrols with a JSON request that carries the session cookie', async () => {
    const fetchStub = stubReplies(json({ token: 'tok-1' }));
    await expect(enrollBridge()).resolves.toEqual({ token: 'tok-1' });
    const [url, init] = fetchStub.mock.calls[0] ?? [];
    const headers = new Headers(init?.headers);
    expect(url).toBe(`${ORVEL_API_URL}/v1/bridges/enroll`);
    expect(init).toMatchObject({ method: 'POST', credentials: 'include' });
    expect(init?.body).toBeUndefined();
    expect(headers.get('Content-Type')).toBe('application/json');
    expect(headers.get('Accept')).toBe('application/json');
  });

  it.each([
    { name: 'bare array', body: [{ id: 'b1' }], list: [{ id: 'b1' }] },
    { name: 'under items', body: { items: [{ id: 'b2' }] }, list: [{ id: 'b2' }] },
    { name: 'anything else', body: { bridges: [] }, list: [] },
  ])('lists bridges: $name', async ({ body, list }) => {
    stubReplies(json(body));
    await expect(listEnrolledBridges()).resolves.toEqual(list);
  });

  it('names the path and status of a failed request', async () => {
    stubReplies(new Response('{"detail":"no"}', { status: 500 }));
    const error: unknown = await listEnrolledBridges().catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(BridgeApiError);
    expect(error).toMatchObject({ message: 'API /v1/bridges returned 500', status: 500 });
  });

  // Regression: the bridge section showed the engine's bare "Load failed".
  it('names the address when the list request reaches no service', async () => {
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    await expect(listEnrolledBridges()).rejects.toThrow(
      `Cannot reach the Orvel service at ${ORVEL_API_URL}. Is orvel-service running?`,
    );
  });

  it.each([
    { name: 'a failure status', reply: () => new Response('', { status: 404 }) },
    { name: 'a reply that is not JSON', reply: () => new Response(null, { status: 204 }) },
  ])('revoke logs $name and still completes', async ({ reply }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const fetchStub = stubReplies(reply());
    await expect(revokeBridge('b1')).resolves.toBeUndefined();
    expect(fetchStub.mock.calls[0]?.[0]).toBe(`${ORVEL_API_URL}/v1/bridges/b1`);
    expect(fetchStub.mock.calls[0]?.[1]).toMatchObject({ method: 'DELETE' });
    expect(warn).toHaveBeenCalledWith(
      'revoke bridge failed (may not be implemented yet):',
      expect.any(Error),
    );
  });

  // Regression: the id went into the path as it came, so an id such as
  // "../enroll" or "b1?all=1" sent the DELETE to another path or query.
  it.each([
    { id: 'br 1', path: '/v1/bridges/br%201' },
    { id: '../enroll', path: '/v1/bridges/..%2Fenroll' },
    { id: 'b1?all=1#x', path: '/v1/bridges/b1%3Fall%3D1%23x' },
  ])('revoke puts the id $id into one encoded path segment', async ({ id, path }) => {
    const fetchStub = stubReplies(json({ id }));
    await revokeBridge(id);
    expect(fetchStub.mock.calls[0]?.[0]).toBe(`${ORVEL_API_URL}${path}`);
  });

  it.each(['', '.', '..'])('revoke sends nothing for the id "%s" and notes it', async (id) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const fetchStub = stubReplies();
    await expect(revokeBridge(id)).resolves.toBeUndefined();
    expect(fetchStub).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith(
      'revoke bridge failed (may not be implemented yet):',
      expect.any(TypeError),
    );
  });

  it('revoke completes quietly on success', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    stubReplies(json({ ok: true }));
    await revokeBridge('b1');
    expect(warn).not.toHaveBeenCalled();
  });
});
