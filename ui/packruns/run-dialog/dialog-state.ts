import type { BridgeRecord, PackRunRecord } from '../../foundation/service/index.ts';
import type { RunFinishedPayload } from '../../foundation/stream/stream-pack-run.ts';
import { isTerminalStatus, runStatusLabel } from '../run-status.ts';
import { paramsError, type RunSummary } from './run-text.ts';

export type DialogPhase = 'configuring' | 'starting' | 'streaming' | 'finished' | 'error';

// The log's lines are not here: a run may print a million of them, and they
// live in the log model, outside React's state.
export interface DialogState {
  readonly phase: DialogPhase;
  readonly bridges: readonly BridgeRecord[];
  readonly chosenBridgeId: string;
  readonly paramsText: string;
  readonly paramsError: string | undefined;
  readonly errorMessage: string | undefined;
  readonly runId: string;
  readonly summary: RunSummary | undefined;
  readonly status: string;
  readonly startTime: number | undefined;
  readonly elapsed: number;
  /** The stream was lost while the run goes on, and is being opened again. */
  readonly reconnecting: boolean;
  /** The dialog attached to a run started earlier, so its clock counts from the run's own start. */
  readonly attached: boolean;
}

export type DialogAction =
  | { readonly type: 'bridges-loaded'; readonly bridges: readonly BridgeRecord[] }
  | { readonly type: 'bridges-failed'; readonly message: string }
  | { readonly type: 'bridge-chosen'; readonly bridgeId: string }
  | { readonly type: 'params-changed'; readonly text: string }
  | { readonly type: 'submit-started' }
  | { readonly type: 'submit-params-invalid' }
  | { readonly type: 'run-request-failed'; readonly message: string }
  | { readonly type: 'watch-started'; readonly runId: string; readonly now: number }
  | { readonly type: 'stream-opened' }
  | { readonly type: 'finished-event'; readonly payload: RunFinishedPayload }
  | { readonly type: 'run-failed'; readonly message: string }
  | { readonly type: 'record-fetched'; readonly record: PackRunRecord; readonly now: number }
  | { readonly type: 'reconnecting' }
  | { readonly type: 'tick'; readonly now: number };

export function initialDialogState(existingRunId: string | undefined): DialogState {
  return {
    phase: existingRunId === undefined ? 'configuring' : 'streaming',
    bridges: [],
    chosenBridgeId: '',
    paramsText: '',
    paramsError: undefined,
    errorMessage: undefined,
    runId: existingRunId ?? '',
    summary: undefined,
    status: 'queued',
    startTime: undefined,
    elapsed: 0,
    reconnecting: false,
    attached: existingRunId !== undefined,
  };
}

export function onlineBridges(bridges: readonly BridgeRecord[]): BridgeRecord[] {
  return bridges.filter((bridge) => bridge.status === 'online');
}

export function canSubmit(state: DialogState, licenseId: string): boolean {
  return (
    state.phase === 'configuring' &&
    state.chosenBridgeId !== '' &&
    state.paramsError === undefined &&
    licenseId !== ''
  );
}

export function canClose(phase: DialogPhase): boolean {
  return phase === 'configuring' || phase === 'finished' || phase === 'error';
}

/** The header's status line, without the elapsed clock. */
export function statusText(state: DialogState): string {
  switch (state.phase) {
    case 'configuring':
      return 'Configure';
    case 'starting':
      return 'Starting…';
    case 'error':
      return 'Error';
    case 'streaming':
      if (state.reconnecting) return 'Reconnecting…';
      return runStatusLabel(state.status) ?? '';
    case 'finished':
      return runStatusLabel(state.status) ?? '';
  }
}

function withSummary(state: DialogState, summary: RunSummary): DialogState {
  return { ...state, summary, status: summary.status };
}

function timeOf(text: string | null | undefined): number | undefined {
  if (typeof text !== 'string') return undefined;
  const time = Date.parse(text);
  return Number.isFinite(time) ? time : undefined;
}

/**
 * A dialog attached to a run that began earlier counts from the run's own
 * start, and a run that is over shows how long it took, not how long the
 * dialog has been open.
 */
function withRunClock(state: DialogState, record: PackRunRecord, now: number): DialogState {
  const started = state.attached ? timeOf(record.started_at) : undefined;
  if (started === undefined) return state;
  const end = isTerminalStatus(state.status) ? (timeOf(record.finished_at) ?? now) : now;
  return { ...state, startTime: started, elapsed: Math.max(0, end - started) };
}

export function dialogReducer(state: DialogState, action: DialogAction): DialogState {
  switch (action.type) {
    case 'bridges-loaded': {
      const first = onlineBridges(action.bridges)[0];
      return { ...state, bridges: action.bridges, chosenBridgeId: first?.id ?? '' };
    }
    case 'bridges-failed':
      return { ...state, errorMessage: action.message };
    case 'bridge-chosen':
      return { ...state, chosenBridgeId: action.bridgeId };
    case 'params-changed':
      return { ...state, paramsText: action.text, paramsError: paramsError(action.text) };
    case 'submit-started':
      return { ...state, phase: 'starting', errorMessage: undefined };
    case 'submit-params-invalid':
      return { ...state, phase: 'configuring', paramsError: 'invalid JSON' };
    case 'run-request-failed':
      return { ...state, phase: 'error', errorMessage: action.message };
    case 'watch-started':
      return {
        ...state,
        runId: action.runId,
        phase: 'streaming',
        status: 'running',
        startTime: state.startTime ?? action.now,
      };
    case 'stream-opened':
      return { ...state, reconnecting: false };
    case 'finished-event': {
      const next = withSummary(state, action.payload);
      return { ...next, phase: isTerminalStatus(next.status) ? 'finished' : 'streaming' };
    }
    case 'run-failed':
      return {
        ...state,
        phase: 'error',
        status: 'error',
        errorMessage: action.message,
        reconnecting: false,
      };
    case 'record-fetched': {
      const next = withRunClock(withSummary(state, action.record), action.record, action.now);
      return isTerminalStatus(next.status)
        ? { ...next, phase: 'finished', reconnecting: false }
        : next;
    }
    case 'reconnecting':
      // The service says the run goes on, so a lost stream is no longer the
      // last word: the dialog returns to the run and offers Cancel again.
      return state.phase === 'finished'
        ? state
        : { ...state, phase: 'streaming', errorMessage: undefined, reconnecting: true };
    case 'tick':
      return state.startTime === undefined || isTerminalStatus(state.status)
        ? state
        : { ...state, elapsed: action.now - state.startTime };
  }
}
