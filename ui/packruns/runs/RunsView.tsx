import { useEffect, useState } from 'react';

import type { PackRunRecord, PackSummary } from '../../foundation/service/index.ts';
import { runAgain } from '../run-dialog/run-again.ts';
import { openRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { RUN_STATUSES, runStatusLabel } from '../run-status.ts';
import { isRunning, runPackName } from './run-row-format.ts';
import { RunRow } from './RunRow.tsx';
import { useRunPages } from './use-run-pages.ts';
import './runs.css';

const CLOCK_TICK_MS = 1000;

function packOf(run: PackRunRecord): PackSummary {
  return { id: run.pack_id, slug: run.pack_id, name: runPackName(run) };
}

function openRun(run: PackRunRecord): void {
  openRunDialog({ pack: packOf(run), licenseId: run.license_id, existingRunId: run.id });
}

function runRowAgain(run: PackRunRecord): void {
  runAgain(packOf(run), run);
}

/** The current time, ticking only while some row shows a run that is still going. */
function useClock(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}

/** The pack runs of the user's organisation, newest as the service orders them. */
export function RunsView() {
  const pages = useRunPages();
  const now = useClock(pages.runs.some(isRunning));

  return (
    <div className="pack-runs-view" data-testid="pack-runs-view">
      <header className="pack-runs-header">
        <div>
          <h1 className="pack-runs-title">Runs</h1>
          <p className="pack-runs-subtitle">Pack executions across your org.</p>
        </div>
        <select
          className="pack-runs-filter"
          aria-label="Run status"
          data-testid="pack-runs-status-filter"
          value={pages.statusFilter}
          onChange={(event) => pages.chooseStatus(event.target.value)}
        >
          <option value="">All statuses</option>
          {RUN_STATUSES.map((status) => (
            <option key={status} value={status}>
              {runStatusLabel(status)}
            </option>
          ))}
        </select>
      </header>
      {pages.loadingFirst && <p className="pack-runs-loading">Loading…</p>}
      {pages.error !== undefined && !pages.loadingFirst && (
        <p className="pack-runs-error" data-testid="pack-runs-error" role="alert">
          {pages.error}
        </p>
      )}
      {!pages.loadingFirst && pages.error === undefined && pages.runs.length === 0 && (
        <div className="pack-runs-empty" data-testid="pack-runs-empty">
          No pack runs yet. Kick one off from the Packs tab.
        </div>
      )}
      <div className="pack-runs-list">
        {pages.runs.map((run, index) => (
          // A run that two pages both hold is listed twice, as the service sent it.
          <RunRow
            key={`${index}:${run.id}`}
            run={run}
            now={now}
            onOpen={openRun}
            onRunAgain={runRowAgain}
          />
        ))}
      </div>
      {pages.nextCursor !== undefined && (
        <button
          type="button"
          className="pack-runs-load-more"
          data-testid="pack-runs-load-more"
          disabled={pages.loadingMore}
          onClick={pages.loadMore}
        >
          {pages.loadingMore ? 'Loading…' : 'Load more'}
        </button>
      )}
    </div>
  );
}
