import { listPackRuns, type PackRunRecord } from '../../foundation/service/index.ts';

/**
 * The user's runs, newest first as the service pages them, up to `limit`,
 * for one status or all (an empty status). The service sends 20 a page; an
 * empty cursor ends the walk as a missing one does, so that a service that
 * sends one never makes this ask for the first page again.
 */
export async function collectRuns(status: string, limit: number): Promise<PackRunRecord[]> {
  const runs: PackRunRecord[] = [];
  let cursor: string | undefined;
  do {
    const page = await listPackRuns({ status, cursor });
    const items = Array.isArray(page?.items) ? page.items : [];
    // A page that holds nothing ends the walk, whatever cursor it names.
    if (items.length === 0) break;
    runs.push(...items);
    const next = page?.next_cursor;
    cursor = typeof next === 'string' && next !== '' ? next : undefined;
  } while (cursor !== undefined && runs.length < limit);
  return runs.slice(0, limit);
}
