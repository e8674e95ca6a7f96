import type { PackRunRecord } from '../../foundation/service/index.ts';
import { formatElapsed } from '../run-dialog/run-text.ts';
import { isTerminalStatus, runStatusLabel } from '../run-status.ts';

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

/** The pack's name as the service sent it, or its id when the name is unknown. */
export function runPackName(run: Pick<PackRunRecord, 'pack_id' | 'pack_name'>): string {
  return typeof run.pack_name === 'string' && run.pack_name !== '' ? run.pack_name : run.pack_id;
}

function timeOf(text: string | null | undefined): number | undefined {
  if (typeof text !== 'string' || text === '') return undefined;
  const time = Date.parse(text);
  return Number.isFinite(time) ? time : undefined;
}

/**
 * How long the run took, from its start to its end, or how long it has been
 * running at `now`. Undefined before it starts, and for a run that ended
 * without a known end, whose length nobody can tell.
 */
export function runDurationText(
  run: Pick<PackRunRecord, 'status' | 'started_at' | 'finished_at'>,
  now: number,
): string | undefined {
  const started = timeOf(run.started_at);
  if (started === undefined) return undefined;
  const finished = timeOf(run.finished_at);
  const end = isTerminalStatus(run.status) ? finished : (finished ?? now);
  return end === undefined ? undefined : formatElapsed(end - started);
}

/** Whether the row's duration still grows. */
export function isRunning(run: Pick<PackRunRecord, 'status' | 'started_at'>): boolean {
  return !isTerminalStatus(run.status) && timeOf(run.started_at) !== undefined;
}
