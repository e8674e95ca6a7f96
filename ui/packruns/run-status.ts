import type { RunStatus } from '../foundation/service/index.ts';

/** Every run status the service sends, in the order filters list them. */
export const RUN_STATUSES: readonly RunStatus[] = [
  'queued',
  'dispatching',
  'running',
  'finished',
  'failed',
  'cancelled',
  'error',
];

const LABELS: Readonly<Record<RunStatus, string>> = {
  queued: 'Queued',
  dispatching: 'Dispatching',
  running: 'Running',
  finished: 'Finished',
  failed: 'Failed',
  cancelled: 'Cancelled',
  error: 'Error',
};

const TERMINAL: ReadonlySet<string> = new Set(['finished', 'failed', 'cancelled', 'error']);

function isKnownStatus(status: string): status is RunStatus {
  return Object.hasOwn(LABELS, status);
}

/** The status's label, or undefined for a status a newer service may add. */
export function runStatusLabel(status: string): string | undefined {
  return isKnownStatus(status) ? LABELS[status] : undefined;
}

/** A status outside the known set is taken as still in progress. */
export function isTerminalStatus(status: string): boolean {
  return TERMINAL.has(status);
}
