import { ORVEL_API_URL } from '../config.ts';
import { pathSegment } from './api-request.ts';
import { normaliseList } from './endpoints.ts';
import type { BridgeRecord, EnrolmentReply } from './records.ts';
import { serviceClient, type RequestOptions } from './service-client.ts';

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

export type BridgeApiOptions = RequestOptions;

/**
 * The bridge API's client. Every request says it is JSON, a body or none, as
 * the bridge API has always been asked.
 */
const bridgeClient = serviceClient(ORVEL_API_URL, {
  'Content-Type': 'application/json',
  Accept: 'application/json',
});

/**
 * Requests of the settings view's bridge section. Enrolling and revoking a
 * bridge act on the signed-in user's account, so these requests carry the
 * session cookie like every other service request; without it the service
 * could not tell whose machine is being enrolled or revoked. A reply that is
 * not a success fails with a BridgeApiError naming the path and the status;
 * a success must be JSON.
 */
export async function bridgeApiRequest<Result = unknown>(
  path: string,
  options: BridgeApiOptions = {},
): Promise<Result> {
  const response = await bridgeClient.send(path, options);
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
