import { ORVEL_API_URL } from '../config.ts';
import { pathSegment } from './api-request.ts';
import { normaliseList } from './endpoints.ts';
import { fetchFromService } from './service-unreachable.ts';
import type { BridgeRecord, EnrolmentReply } from './records.ts';

/** A non-success reply from the bridge API, named by its path and status. */
export class BridgeApiError extends Error {
  override readonly name = 'BridgeApiError';
  readonly path: string;
  readonly status: number;

  constructor(path: string, status: number) {
    super(`API ${path} returned ${status}`);
    this.path = path;
    this.status = status;
  }
}

export interface BridgeApiOptions extends Omit<RequestInit, 'headers' | 'credentials'> {
  readonly headers?: Readonly<Record<string, string>>;
}

/**
 * Requests of the settings view's bridge section. Enrolling and revoking a
 * bridge act on the signed-in user's account, so these requests carry the
 * session cookie like every other service request; without it the service
 * could not tell whose machine is being enrolled or revoked. A request that
 * reaches no service fails with a ServiceUnreachableError naming the address.
 */
export async function bridgeApiRequest<Result = unknown>(
  path: string,
  options: BridgeApiOptions = {},
): Promise<Result> {
  const { headers: callerHeaders, ...transport } = options;
  const headers = new Headers({ 'Content-Type': 'application/json', Accept: 'application/json' });
  for (const [name, value] of Object.entries(callerHeaders ?? {})) headers.set(name, value);
  const response = await fetchFromService(ORVEL_API_URL, `${ORVEL_API_URL}${path}`, {
    ...transport,
    headers,
    credentials: 'include',
  });
  if (!response.ok) throw new BridgeApiError(path, response.status);
  return (await response.json()) as Result;
}

export async function enrollBridge(): Promise<EnrolmentReply> {
  return await bridgeApiRequest<EnrolmentReply>('/v1/bridges/enroll', { method: 'POST' });
}

export async function listEnrolledBridges(): Promise<BridgeRecord[]> {
  return normaliseList<BridgeRecord>(await bridgeApiRequest('/v1/bridges'));
}

/**
 * Never fails: the section marks the bridge revoked locally and the next list
 * shows the service's view, so a failure here is only worth a console note.
 * The id comes from the service's list, yet it still goes through
 * `pathSegment`, so that no id can turn the request to another path; an id
 * that no segment can carry is one more failure to note.
 */
export async function revokeBridge(id: string): Promise<void> {
  try {
    await bridgeApiRequest(`/v1/bridges/${pathSegment(id)}`, { method: 'DELETE' });
  } catch (error) {
    console.warn('revoke bridge failed (may not be implemented yet):', error);
  }
}
