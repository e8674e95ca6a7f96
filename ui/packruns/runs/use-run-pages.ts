import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { listPackRuns } from '../../foundation/service/index.ts';
import type { PackRunRecord, RunPage } from '../../foundation/service/index.ts';
import { useRunDialogOpener } from '../run-dialog/run-dialog-opener.ts';

export interface RunPages {
  readonly runs: readonly PackRunRecord[];
  readonly nextCursor: string | undefined;
  readonly loadingFirst: boolean;
  readonly loadingMore: boolean;
  readonly error: string | undefined;
  readonly statusFilter: string;
  chooseStatus(status: string): void;
  loadMore(): void;
}

/** A page without a list of `items` counts as an empty one. */
function pageItems(page: RunPage | undefined): readonly PackRunRecord[] {
  return Array.isArray(page?.items) ? page.items : [];
}

/**
 * An empty cursor is taken as none: sent back, it would leave the query
 * without its `cursor` key and fetch the first page again as if it were more.
 */
function pageCursor(page: RunPage | undefined): string | undefined {
  const cursor = page?.next_cursor;
  return typeof cursor === 'string' && cursor !== '' ? cursor : undefined;
}

/**
 * The run history as the service pages it out, for one status filter.
 *
 * Requests are not cancelled, so replies may arrive out of order. Each first
 * page starts a new generation; a reply of an older generation (the page of a
 * filter the user has since left, or a further page of it) is dropped, so
 * that the list always shows the chosen filter's runs.
 */
export function useRunPages(): RunPages {
  const [runs, setRuns] = useState<readonly PackRunRecord[]>([]);
  const [nextCursor, setNextCursor] = useState<string | undefined>(undefined);
  const [loadingFirst, setLoadingFirst] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const [statusFilter, setStatusFilter] = useState('');
  const generation = useRef(0);

  const loadPage = useCallback(async (status: string, cursor: string | undefined) => {
    const current = generation.current;
    const isFirstPage = cursor === undefined;
    try {
      const page = await listPackRuns({ status, cursor });
      if (generation.current !== current) return;
      const items = pageItems(page);
      setRuns((held) => (isFirstPage ? items : [...held, ...items]));
      setNextCursor(pageCursor(page));
      setError(undefined);
    } catch (failure) {
      if (generation.current !== current) return;
      setError(errorText(failure));
    }
    setLoadingFirst(false);
    setLoadingMore(false);
  }, []);

  const loadFirstPage = useCallback(
    (status: string) => {
      generation.current += 1;
      setLoadingFirst(true);
      setLoadingMore(false);
      setNextCursor(undefined);
      void loadPage(status, undefined);
    },
    [loadPage],
  );

  useEffect(() => {
    loadFirstPage('');
    // Leaving the view makes every outstanding reply a stale one.
    return () => {
      generation.current += 1;
    };
  }, [loadFirstPage]);

  // A run this window started, from a row's "Run again" among others, or saw
  // end belongs at the top of the list, with its current status.
  const runActivity = useRunDialogOpener((state) => state.runActivity);
  const seenActivity = useRef(runActivity);
  useEffect(() => {
    if (seenActivity.current === runActivity) return;
    seenActivity.current = runActivity;
    loadFirstPage(statusFilter);
  }, [loadFirstPage, runActivity, statusFilter]);

  return {
    runs,
    nextCursor,
    loadingFirst,
    loadingMore,
    error,
    statusFilter,
    chooseStatus(status) {
      setStatusFilter(status);
      loadFirstPage(status);
    },
    loadMore() {
      if (nextCursor === undefined || loadingMore) return;
      setLoadingMore(true);
      void loadPage(statusFilter, nextCursor);
    },
  };
}
