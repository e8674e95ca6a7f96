import type { BridgeRecord, PackRunRecord } from '../../foundation/service/index.ts';
import type { RunFinishedPayload } from '../../foundation/stream/stream-pack-run.ts';
import { isTerminalStatus, runStatusLabel } from '../run-status.ts';
import type { RunRepeat } from './run-dialog-opener.ts';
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
  /** The service's record of the run, once read: what "Run again" repeats. */
  readonly record: PackRunRecord | undefined;
  /** A run started again waits for the bridge list to learn whether its bridge is online. */
  readonly repeatBridgeId: string | undefined;
  /** Why "Run again" could not read the run it repeats. */
  readonly runAgainError: string | undefined;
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
  | { readonly type: 'run-again-failed'; readonly message: string }
  | { readonly type: 'tick'; readonly now: number };

/** The parameter field's text for parameters a run was started with. */
export function paramsTextOf(params: RunRepeat['params']): string {
  return params === null ? '' : JSON.stringify(params, null, 2);
}

export function initialDialogState(
  existingRunId: string | undefined,
  repeat?: RunRepeat,
): DialogState {
  // A run started again shows "Starting…" from the first frame: it goes out
  // at once unless its bridge turns out to be offline.
  const repeating = existingRunId === undefined && repeat !== undefined;
  let phase: DialogPhase = repeating ? 'starting' : 'configuring';
  if (existingRunId !== undefined) phase = 'streaming';
  return {
    phase,
    bridges: [],
    chosenBridgeId: '',
    paramsText: repeating ? paramsTextOf(repeat.params) : '',
    paramsError: undefined,
    errorMessage: undefined,
    runId: existingRunId ?? '',
    summary: undefined,
    status: 'queued',
    startTime: undefined,
    elapsed: 0,
    reconnecting: false,
    attached: existingRunId !== undefined,
    record: undefined,
    repeatBridgeId: repeating ? repeat.bridgeId : undefined,
    runAgainError: undefined,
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

/**
 * The bridge a run started again goes to at once: its own, when that is
 * online. Otherwise undefined, and the user chooses in the configure step.
 */
export function repeatBridge(
  bridges: readonly BridgeRecord[],
  bridgeId: string | undefined,
): string | undefined {
  if (bridgeId === undefined || bridgeId === '') return undefined;
  return onlineBridges(bridges).some((bridge) => bridge.id === bridgeId) ? bridgeId : undefined;
}

/** A run this dialog showed has ended, or can no longer be followed: it may be started again. */
export function canRunAgain(state: DialogState): boolean {
  return state.runId !== '' && (state.phase === 'finished' || state.phase === 'error');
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
      const loaded = { ...state, bridges: action.bridges, chosenBridgeId: first?.id ?? '' };
      if (state.repeatBridgeId === undefined) return loaded;
      const same = repeatBridge(action.bridges, state.repeatBridgeId);
      // The start itself is the hook's to send; here the dialog only shows
      // which way it went.
      return same === undefined
        ? { ...loaded, phase: 'configuring', repeatBridgeId: undefined }
        : { ...loaded, chosenBridgeId: same, repeatBridgeId: undefined };
    }
    case 'bridges-failed':
      return state.repeatBridgeId === undefined
        ? { ...state, errorMessage: action.message }
        : {
            ...state,
            phase: 'configuring',
            errorMessage: action.message,
            repeatBridgeId: undefined,
          };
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
      const next = withRunClock(
        { ...withSummary(state, action.record), record: action.record },
        action.record,
        action.now,
      );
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
    case 'run-again-failed':
      return { ...state, runAgainError: action.message };
    case 'tick':
      return state.startTime === undefined || isTerminalStatus(state.status)
        ? state
        : { ...state, elapsed: action.now - state.startTime };
  }
}
