import { useEffect, useId, useRef, useState, type RefObject } from 'react';

import { useNavigate } from '../../foundation/routing/router.ts';
import type { PackRunRecord } from '../../foundation/service/index.ts';
import type { PackCard } from '../packs/pack-cards.ts';
import { openRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { loadPackCards, packOfRun } from '../search-sources/pack-lookup.ts';
import { runsInProgressLabel } from './runs-in-progress.ts';
import { RunsInProgressList } from './RunsInProgressList.tsx';
import { useRunsInProgress } from './use-runs-in-progress.ts';
import './runs-in-progress.css';

const NO_CARDS: ReadonlyMap<string, PackCard> = new Map();

/** While the list is open, Escape and a press outside the box close it. */
function useDismiss(open: boolean, anchor: RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !anchor.current?.contains(event.target)) close();
    };
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('pointerdown', onPointerDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('pointerdown', onPointerDown);
    };
  }, [open, anchor, close]);
}

/**
 * The top bar's box: how many of the user's runs are queued, dispatching or
 * running. A click lists them, each opening its run's dialog; with none in
 * progress (or none known yet) it goes to run history instead.
 */
export function RunsInProgressBox() {
  const navigate = useNavigate();
  const { runs, refresh } = useRunsInProgress();
  const [open, setOpen] = useState(false);
  const [cards, setCards] = useState<ReadonlyMap<string, PackCard>>(NO_CARDS);
  const anchor = useRef<HTMLDivElement>(null);
  const listId = useId();
  const close = useRef(() => setOpen(false)).current;
  useDismiss(open, anchor, close);

  function showHistory() {
    setOpen(false);
    void navigate('/runs');
  }

  function openRun(run: PackRunRecord) {
    setOpen(false);
    openRunDialog({
      pack: packOfRun(cards, run.pack_id),
      licenseId: run.license_id,
      existingRunId: run.id,
    });
  }

  function onClick() {
    if (open) {
      setOpen(false);
    } else if (runs === undefined || runs.length === 0) {
      showHistory();
    } else {
      setOpen(true);
      refresh();
      // Names only: a failure leaves the list naming each run's pack by its id.
      loadPackCards().then(setCards, () => undefined);
    }
  }

  const count = runs?.length;
  return (
    <div className="runs-in-progress" ref={anchor}>
      <button
        type="button"
        className="runs-in-progress-button"
        data-testid="runs-in-progress"
        data-count={count}
        aria-label={count === undefined ? 'Runs in progress' : runsInProgressLabel(count)}
        title={count === undefined ? 'Runs in progress' : runsInProgressLabel(count)}
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={onClick}
      >
        {count ?? '–'}
      </button>
      {open && runs !== undefined && (
        <RunsInProgressList
          id={listId}
          runs={runs}
          cards={cards}
          onOpenRun={openRun}
          onShowHistory={showHistory}
        />
      )}
    </div>
  );
}
