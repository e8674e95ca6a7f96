import type { MouseEvent } from 'react';

import type { PackSummary } from '../../foundation/service/index.ts';
import { useRunNoticeReports } from '../run-notices/use-run-notice-reports.ts';
import { ConfigureBody } from './ConfigureBody.tsx';
import { canClose, canRunAgain, canSubmit, statusText } from './dialog-state.ts';
import { RunBody } from './RunBody.tsx';
import type { RunRepeat } from './run-dialog-opener.ts';
import { formatElapsed } from './run-text.ts';
import { useRunDialog } from './use-run-dialog.ts';
import './run-dialog.css';

export type { PackSummary };

export interface RunPackDialogProps {
  readonly pack: PackSummary;
  readonly licenseId: string;
  /** Attaches to this run, which already exists, instead of starting one. */
  readonly existingRunId?: string;
  /** Starts the pack again as an earlier run; see `RunDialogRequest.repeat`. */
  readonly repeat?: RunRepeat;
  readonly onClose: () => void;
}

export function RunPackDialog({
  pack,
  licenseId,
  existingRunId,
  repeat,
  onClose,
}: RunPackDialogProps) {
  const dialog = useRunDialog({ pack, licenseId, existingRunId, repeat });
  const { state } = dialog;
  useRunNoticeReports(pack, licenseId, state);
  const closable = canClose(state.phase);
  const settled = state.phase === 'finished' || state.phase === 'error';

  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && settled) onClose();
  };

  return (
    // The backdrop closes a settled dialog on a click of its own; there is
    // deliberately no keyboard shortcut for closing.
    <div
      className="run-dialog-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label={`Run ${pack.name}`}
      data-testid="run-pack-dialog"
      onClick={onBackdropClick}
    >
      <div className="run-dialog-panel">
        <header className="run-dialog-header">
          <div>
            <h2 className="run-dialog-title">{`Run · ${pack.name}`}</h2>
            <div className="run-dialog-status" data-testid="run-pack-status">
              {statusText(state)}
              {state.startTime !== undefined && (
                <>
                  {' · '}
                  <span data-testid="run-pack-elapsed">{formatElapsed(state.elapsed)}</span>
                </>
              )}
            </div>
          </div>
          <button
            type="button"
            className="run-button-plain"
            data-testid="run-pack-close"
            disabled={!closable}
            onClick={onClose}
          >
            Close
          </button>
        </header>
        <div className="run-dialog-body">
          {state.phase === 'configuring' ? (
            <ConfigureBody
              state={state}
              canSubmit={canSubmit(state, licenseId)}
              onChooseBridge={dialog.chooseBridge}
              onChangeParams={dialog.changeParams}
              onSubmit={dialog.submit}
            />
          ) : (
            <RunBody
              state={state}
              model={dialog.model}
              packName={pack.slug || pack.id}
              onCancel={dialog.cancel}
              onClose={onClose}
              onRunAgain={canRunAgain(state) ? dialog.runAgain : undefined}
            />
          )}
        </div>
      </div>
    </div>
  );
}
