import { useCallback, useEffect, useRef, useState } from 'react';

import type { PackRunRecord } from '../../foundation/service/index.ts';
import { useRunDialogOpener } from '../run-dialog/run-dialog-opener.ts';
import { listRunsInProgress } from './runs-in-progress.ts';

/** How often the runs are read again while the window is visible. */
export const RUNS_IN_PROGRESS_REFRESH_MILLISECONDS = 30_000;

export interface RunsInProgress {
  /** Undefined until the first answer; a later failure keeps the last answer. */
  readonly runs: readonly PackRunRecord[] | undefined;
  /** Reads the runs again now. */
  refresh(): void;
}

/**
 * The user's runs in progress, kept current: read at once, again on a slow
 * timer while the window is visible and when it becomes visible, and at once
 * whenever this window starts a run or sees one end.
 *
 * Replies may arrive out of order; only the newest read's answer is taken.
 */
export function useRunsInProgress(): RunsInProgress {
  const [runs, setRuns] = useState<readonly PackRunRecord[] | undefined>(undefined);
  const latestRead = useRef(0);
  const runActivity = useRunDialogOpener((state) => state.runActivity);

  const refresh = useCallback(() => {
    latestRead.current += 1;
    const current = latestRead.current;
    listRunsInProgress().then(
      (answer) => {
        if (latestRead.current === current) setRuns(answer);
      },
      // The box keeps what it showed; the next read tries again.
      () => undefined,
    );
  }, []);

  useEffect(() => {
    refresh();
  }, [refresh, runActivity]);

  useEffect(() => {
    const readIfVisible = () => {
      if (document.visibilityState === 'visible') refresh();
    };
    const timer = window.setInterval(readIfVisible, RUNS_IN_PROGRESS_REFRESH_MILLISECONDS);
    document.addEventListener('visibilitychange', readIfVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', readIfVisible);
      // An answer after the box has gone is dropped.
      latestRead.current += 1;
    };
  }, [refresh]);

  return { runs, refresh };
}
