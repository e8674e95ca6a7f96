import { useEffect, useState } from 'react';

import type { PackRunRecord } from '../../foundation/service/index.ts';
import type { PackCard } from '../packs/pack-cards.ts';
import { runStatusLabel } from '../run-status.ts';
import { packOfRun } from '../search-sources/pack-lookup.ts';
import { runElapsedText } from './runs-in-progress.ts';

export interface RunsInProgressListProps {
  readonly id: string;
  readonly runs: readonly PackRunRecord[];
  readonly cards: ReadonlyMap<string, PackCard>;
  readonly onOpenRun: (run: PackRunRecord) => void;
  readonly onShowHistory: () => void;
}

/** The clock the elapsed times are drawn against, moved on each second while the list is open. */
function useSecondClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

/** The short list under the box: one line per run in progress, each opening the run's dialog. */
export function RunsInProgressList({
  id,
  runs,
  cards,
  onOpenRun,
  onShowHistory,
}: RunsInProgressListProps) {
  const now = useSecondClock();
  return (
    <div
      id={id}
      className="runs-in-progress-list"
      role="region"
      aria-label="Runs in progress"
      data-testid="runs-in-progress-list"
    >
      {runs.length === 0 ? (
        <p className="runs-in-progress-none">No runs in progress</p>
      ) : (
        <ul className="runs-in-progress-runs">
          {runs.map((run) => (
            <li key={run.id}>
              <button
                type="button"
                className="runs-in-progress-run"
                data-testid="runs-in-progress-run"
                data-run-id={run.id}
                onClick={() => onOpenRun(run)}
              >
                <span className="runs-in-progress-pack">{packOfRun(cards, run.pack_id).name}</span>
                <span className="runs-in-progress-status" data-status={run.status}>
                  {runStatusLabel(run.status) ?? run.status}
                </span>
                <span className="runs-in-progress-elapsed">{runElapsedText(run, now)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="runs-in-progress-history" onClick={onShowHistory}>
        All runs →
      </button>
    </div>
  );
}
