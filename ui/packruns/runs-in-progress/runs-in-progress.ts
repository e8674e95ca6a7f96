import type { PackRunRecord } from '../../foundation/service/index.ts';
import { formatElapsed } from '../run-dialog/run-text.ts';
import { collectRuns } from './run-listing.ts';

/** The statuses of a run that has not ended, as the service filters them one at a time. */
export const IN_PROGRESS_STATUSES = ['queued', 'dispatching', 'running'] as const;

/**
 * How many runs of one status are read at most. A user with more runs in
 * progress than this sees this many; the service is not walked without end.
 */
export const MOST_RUNS_PER_STATUS = 500;

function instantOf(run: PackRunRecord): number {
  const instant = Date.parse(run.created_at ?? '');
  return Number.isNaN(instant) ? 0 : instant;
}

/**
 * The user's runs that are queued, dispatching or running, newest first.
 * The three lists are read at the same time; a run that moved from one
 * status to the next between two of them is counted once.
 */
export async function listRunsInProgress(): Promise<PackRunRecord[]> {
  const lists = await Promise.all(
    IN_PROGRESS_STATUSES.map((status) => collectRuns(status, MOST_RUNS_PER_STATUS)),
  );
  const seen = new Set<string>();
  const runs = lists.flat().filter((run) => {
    if (seen.has(run.id)) return false;
    seen.add(run.id);
    return true;
  });
  return runs.sort((left, right) => instantOf(right) - instantOf(left));
}

/** How long the run has been going: since its process started, else since it was queued. */
export function runElapsedText(run: PackRunRecord, now: number): string {
  const since = Date.parse(run.started_at ?? run.created_at ?? '');
  return Number.isNaN(since) ? '—' : formatElapsed(now - since);
}

/** The accessible label, in the exact words other checks read, for every count alike. */
export function runsInProgressLabel(count: number): string {
  return `${count} runs in progress`;
}
