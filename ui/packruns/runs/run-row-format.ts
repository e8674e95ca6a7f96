import type { PackRunRecord } from '../../foundation/service/index.ts';
import { runStatusLabel } from '../run-status.ts';

const MUTED = 'var(--ink-3)';
const FAILURE = '#e05252';

const STATUS_COLOURS: Readonly<Record<string, string>> = {
  queued: MUTED,
  dispatching: MUTED,
  running: 'var(--cobalt)',
  finished: 'var(--moss)',
  failed: FAILURE,
  cancelled: MUTED,
  error: FAILURE,
};

/** The colour of a row's status text; a status a newer service adds is muted. */
export function runStatusColour(status: string): string {
  return Object.hasOwn(STATUS_COLOURS, status) ? (STATUS_COLOURS[status] as string) : MUTED;
}

/**
 * The status text of a row: the label (or the raw status when it has none)
 * and the exit code once the run has one. The service sends null for "no
 * exit code yet", which counts as none.
 */
export function runStatusText(run: Pick<PackRunRecord, 'status' | 'exit_code'>): string {
  const label = runStatusLabel(run.status) ?? run.status;
  return typeof run.exit_code === 'number' ? `${label} · ${run.exit_code}` : label;
}

/** When the run started, or was created, in the platform's local format; "—" when unknown. */
export function runTimeText(run: Pick<PackRunRecord, 'started_at' | 'created_at'>): string {
  const text = [run.started_at, run.created_at].find(
    (time) => typeof time === 'string' && time !== '',
  );
  if (text === undefined || text === null) return '—';
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? '—' : time.toLocaleString();
}
