import { useEffect } from 'react';

import type { PackSummary } from '../../foundation/service/index.ts';
import type { RunSummary } from '../run-dialog/run-text.ts';
import { isTerminalStatus } from '../run-status.ts';
import { runNotices } from './run-notices.ts';

interface ReportedState {
  readonly runId: string;
  readonly attached: boolean;
  readonly status: string;
  readonly summary: RunSummary | undefined;
}

/**
 * Tells the window's run notices about the run a dialog shows: a run it
 * started, or one it attached to, and its end. While the dialog is open the
 * run is not read on the timer; once it is hidden, it is.
 */
export function useRunNoticeReports(
  pack: PackSummary,
  licenseId: string,
  { runId, attached, status, summary }: ReportedState,
): void {
  useEffect(() => {
    if (runId === '') return undefined;
    const run = { runId, pack, licenseId };
    if (attached) runNotices.opened(run);
    else runNotices.started(run);
    return runNotices.attachDialog(runId);
  }, [runId, attached, pack, licenseId]);

  const over = runId !== '' && isTerminalStatus(status);
  useEffect(() => {
    if (over) runNotices.reportEnd(runId, summary ?? { status });
  }, [over, runId, status, summary]);
}
