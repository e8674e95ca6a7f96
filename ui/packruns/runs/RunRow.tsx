import type { PackRunRecord } from '../../foundation/service/index.ts';
import {
  runDurationText,
  runPackName,
  runStatusColour,
  runStatusText,
  runTimeText,
} from './run-row-format.ts';

export interface RunRowProps {
  readonly run: PackRunRecord;
  /** The time running rows measure their duration against. */
  readonly now: number;
  readonly onOpen: (run: PackRunRecord) => void;
  readonly onRunAgain: (run: PackRunRecord) => void;
}

// "Run again" is a sibling of the row's open button, not inside it: a button
// within a button is not valid HTML, and its click would open the old run too.
export function RunRow({ run, now, onOpen, onRunAgain }: RunRowProps) {
  const name = runPackName(run);
  const duration = runDurationText(run, now);
  const host = typeof run.bridge_hostname === 'string' ? run.bridge_hostname : '';
  return (
    <div className="pack-run-row">
      <button
        type="button"
        className="pack-run-row-open"
        data-testid={`pack-run-row-${run.id}`}
        onClick={() => onOpen(run)}
      >
        <span className="pack-run-row-what">
          <span className="pack-run-row-pack" data-testid="run-row-pack">
            {name}
          </span>
          <span className="pack-run-row-details">
            <span>{runTimeText(run)}</span>
            {duration !== undefined && <span data-testid="run-row-duration">{duration}</span>}
            {host !== '' && (
              <span>
                on <span data-testid="run-row-bridge">{host}</span>
              </span>
            )}
          </span>
        </span>
        <span className="pack-run-row-status" style={{ color: runStatusColour(run.status) }}>
          {runStatusText(run)}
        </span>
      </button>
      <button
        type="button"
        className="pack-run-row-rerun"
        data-testid="run-row-rerun"
        aria-label={`Run ${name} again`}
        onClick={() => onRunAgain(run)}
      >
        Run again
      </button>
    </div>
  );
}
