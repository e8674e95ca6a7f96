import type { DialogState } from './dialog-state.ts';
import { logFileName } from './log/log-export.ts';
import type { LogModel } from './log/log-model.ts';
import { RunLog } from './log/RunLog.tsx';
import { outcomeError, outcomeLine } from './run-text.ts';

interface RunBodyProps {
  readonly state: DialogState;
  readonly model: LogModel;
  readonly packName: string;
  readonly onCancel: () => void;
  readonly onClose: () => void;
  /** Offered once the run has ended, whatever its outcome. */
  readonly onRunAgain: (() => void) | undefined;
}

function placeholderFor(state: DialogState): string | undefined {
  if (state.phase === 'error') return undefined;
  return state.phase === 'starting' ? 'Dispatching to bridge…' : 'Waiting for output…';
}

export function RunBody({ state, model, packName, onCancel, onClose, onRunAgain }: RunBodyProps) {
  const running = state.phase === 'starting' || state.phase === 'streaming';
  const summary = state.phase === 'finished' ? state.summary : undefined;
  const summaryError = summary === undefined ? undefined : outcomeError(summary);
  return (
    <>
      <RunLog
        model={model}
        placeholder={placeholderFor(state)}
        fileName={logFileName(packName, state.runId)}
      />
      {state.phase === 'error' && state.errorMessage !== undefined && (
        <div className="run-error-box" data-testid="run-pack-stream-error" role="alert">
          {state.errorMessage}
        </div>
      )}
      {summary !== undefined && (
        <div className="run-summary" data-testid="run-pack-summary">
          <strong>{outcomeLine(summary)}</strong>
          {summaryError !== undefined && <div className="run-summary-error">{summaryError}</div>}
        </div>
      )}
      {state.runAgainError !== undefined && (
        <div className="run-error-box" data-testid="run-pack-rerun-error" role="alert">
          {state.runAgainError}
        </div>
      )}
      <div className="run-actions">
        {running ? (
          <>
            {/* Hiding closes the dialog and its stream; the run goes on and can be reopened. */}
            <button
              type="button"
              className="run-button-plain"
              data-testid="run-pack-hide"
              onClick={onClose}
            >
              Hide
            </button>
            <button
              type="button"
              className="run-button-danger"
              data-testid="run-pack-cancel"
              onClick={onCancel}
            >
              Cancel
            </button>
          </>
        ) : (
          <>
            {onRunAgain !== undefined && (
              <button
                type="button"
                className="run-button-plain"
                data-testid="run-pack-rerun"
                onClick={onRunAgain}
              >
                Run again
              </button>
            )}
            <button
              type="button"
              className="run-button-primary"
              data-testid="run-pack-done"
              onClick={onClose}
            >
              Close
            </button>
          </>
        )}
      </div>
    </>
  );
}
