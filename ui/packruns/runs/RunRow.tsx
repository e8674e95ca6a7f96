import type { PackRunRecord } from '../../foundation/service/index.ts';
import { runStatusColour, runStatusText, runTimeText } from './run-row-format.ts';

export interface RunRowProps {
  readonly run: PackRunRecord;
  readonly onOpen: (run: PackRunRecord) => void;
}

export function RunRow({ run, onOpen }: RunRowProps) {
  return (
    <button
      type="button"
      className="pack-run-row"
      data-testid={`pack-run-row-${run.id}`}
      onClick={() => onOpen(run)}
    >
      <span className="pack-run-row-what">
        <span className="pack-run-row-pack">{run.pack_id}</span>
        <span className="pack-run-row-time">{runTimeText(run)}</span>
      </span>
      <span className="pack-run-row-status" style={{ color: runStatusColour(run.status) }}>
        {runStatusText(run)}
      </span>
    </button>
  );
}
