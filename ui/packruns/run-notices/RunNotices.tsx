import { useEffect } from 'react';

import { listenDesktopNoticeClicks } from '../../foundation/settings/desktop-notices.ts';
import { openRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { RUN_NOTICE_POLL_MS, RUN_NOTICE_PREFIX } from './run-notice-tracker.ts';
import { noticedRunRequest, runNotices } from './run-notices.ts';

async function openNoticedRun(target: string): Promise<void> {
  try {
    const request = await noticedRunRequest(target);
    if (request !== undefined) openRunDialog(request);
  } catch (failure: unknown) {
    console.warn('The clicked notification’s run could not be opened:', failure);
  }
}

/**
 * The signed-in window's run notices: reads hidden runs on a slow timer and
 * opens a run's dialog when its notice is clicked (the host has raised the
 * window already). Draws nothing; at sign-out it forgets every run.
 */
export function RunNotices() {
  useEffect(() => {
    const timer = setInterval(() => void runNotices.poll(), RUN_NOTICE_POLL_MS);
    const stopListening = listenDesktopNoticeClicks(
      RUN_NOTICE_PREFIX,
      (target) => void openNoticedRun(target),
    );
    return () => {
      clearInterval(timer);
      stopListening();
      runNotices.clear();
    };
  }, []);
  return null;
}
