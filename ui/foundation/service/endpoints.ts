import { isApiError } from './api-error.ts';
import { apiRequest, pathSegment } from './api-request.ts';
import type {
  BridgeRecord,
  PackEntry,
  PackRunRecord,
  RunPackReply,
  RunPackRequest,
  RunPage,
  SpendReport,
  UserRecord,
} from './records.ts';

/**
 * The service answers a list either bare or wrapped under `items`; anything
 * else (including an empty reply, or an `items` that is not a list) is taken
 * as no entries, so that views can always iterate the result.
 */
export function normaliseList<Entry>(result: unknown): Entry[] {
  if (Array.isArray(result)) return result as Entry[];
  if (typeof result === 'object' && result !== null && 'items' in result) {
    const items: unknown = result.items;
    if (Array.isArray(items)) return items as Entry[];
  }
  return [];
}

async function userAt(path: string): Promise<UserRecord | undefined> {
  try {
    // An empty reply, or a JSON null, means that no one is signed in.
    return (await apiRequest<UserRecord | null>(path)) ?? undefined;
  } catch (error) {
    // 401 is how the service says that no one is signed in.
    if (isApiError(error, 401)) return undefined;
    throw error;
  }
}

/** The signed-in user, or undefined when no one is signed in. */
export async function getCurrentUser(): Promise<UserRecord | undefined> {
  try {
    return await userAt('/v1/users/me');
  } catch (error) {
    // Some service versions offer the user at the shorter path instead.
    if (isApiError(error, 404)) return await userAt('/v1/me');
    throw error;
  }
}

/** On success the service sets the session cookie; its reply body is not read. */
export async function loginRequest(username: string, password: string): Promise<void> {
  await apiRequest('/auth/jwt/login', { method: 'POST', form: { username, password } });
}

export async function logoutRequest(): Promise<void> {
  try {
    await apiRequest('/auth/jwt/logout', { method: 'POST' });
  } catch (error) {
    // The session has already ended on the service's side: that is the goal.
    if (isApiError(error, 401)) return;
    throw error;
  }
}

export async function listUserPacks(): Promise<PackEntry[]> {
  return normaliseList<PackEntry>(await apiRequest('/v1/licenses'));
}

export async function listBridges(): Promise<BridgeRecord[]> {
  return normaliseList<BridgeRecord>(await apiRequest('/v1/bridges'));
}

// The single-record operations below yield undefined for an empty success
// reply, as every request does; the types say so, so that callers decide.
// Ids are the service's own values, but each goes into its path segment
// through `pathSegment`, so that no id can change the request's path.

export async function runPack(
  packId: string,
  request: RunPackRequest,
): Promise<RunPackReply | undefined> {
  return await apiRequest<RunPackReply>(`/v1/packs/${pathSegment(packId)}/run`, {
    method: 'POST',
    body: request,
  });
}

export async function getPackRun(runId: string): Promise<PackRunRecord | undefined> {
  return await apiRequest<PackRunRecord>(`/v1/pack-runs/${pathSegment(runId)}`);
}

export interface PackRunFilters {
  readonly status?: string | null;
  readonly cursor?: string | null;
}

export async function listPackRuns(filters: PackRunFilters = {}): Promise<RunPage | undefined> {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(filters)) {
    if (value !== undefined && value !== null && value !== '') query.append(name, String(value));
  }
  const text = query.toString();
  const result = await apiRequest<RunPage | PackRunRecord[]>(
    text === '' ? '/v1/pack-runs' : `/v1/pack-runs?${text}`,
  );
  if (Array.isArray(result)) return { items: result, next_cursor: null };
  return result;
}

export async function cancelPackRun(runId: string): Promise<void> {
  await apiRequest(`/v1/pack-runs/${pathSegment(runId)}/cancel`, { method: 'POST' });
}

/** The range is put into the query as given; the spend panel sends "7d", "30d" or "month". */
export async function getSpend(range: string = '7d'): Promise<SpendReport | undefined> {
  return await apiRequest<SpendReport>(`/v1/observability/spend?range=${range}`);
}
