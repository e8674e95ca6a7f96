import { getPackRun, isApiError, type PackRunRecord } from '../../foundation/service/index.ts';
import { showDesktopNotice } from '../../foundation/settings/desktop-notices.ts';
import type { RunDialogRequest } from '../run-dialog/run-dialog-opener.ts';
import { RUN_NOTICE_PREFIX, RunNoticeTracker } from './run-notice-tracker.ts';

/** A run the service answers 404 for is gone; any other failure may pass. */
async function readRun(runId: string): Promise<PackRunRecord | undefined> {
  try {
    return await getPackRun(runId);
  } catch (failure: unknown) {
    if (isApiError(failure, 404)) return undefined;
    throw failure;
  }
}

/** The window's one tracker of the runs it started or opened. */
export const runNotices = new RunNoticeTracker({
  readRun,
  notify: showDesktopNotice,
  hasFocus: () => document.hasFocus(),
});

/**
 * What a clicked run notice opens: the run as this window knew it, or, for a
 * notice of an earlier page (the window was reloaded since), as the service
 * describes it.
 */
export async function noticedRunRequest(target: string): Promise<RunDialogRequest | undefined> {
  const known = runNotices.requestFor(target);
  if (known !== undefined) return known;
  const runId = target.slice(RUN_NOTICE_PREFIX.length);
  const record = await readRun(runId);
  if (record === undefined) return undefined;
  const name = typeof record.pack_name === 'string' ? record.pack_name : record.pack_id;
  return {
    pack: { id: record.pack_id, slug: record.pack_id, name },
    licenseId: record.license_id,
    existingRunId: runId,
  };
}
