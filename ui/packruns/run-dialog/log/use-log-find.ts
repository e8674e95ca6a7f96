import { useEffect, useMemo, useState, type RefObject } from 'react';

import { LogFinder, type FindState } from './log-finder.ts';
import type { LogModel } from './log-model.ts';
import type { LogViewport } from './log-viewport.ts';

const CLOSED: FindState = { query: '', total: 0, current: undefined, complete: true };

export interface LogFind {
  readonly open: boolean;
  readonly state: FindState;
  readonly show: () => void;
  readonly hide: () => void;
  readonly search: (query: string) => void;
  readonly move: (forward: boolean) => void;
}

/** "n of N", "No matches" once the whole log was searched, or nothing yet. */
export function findStatusText(state: FindState): string {
  if (state.query === '') return '';
  if (state.total > 0) return `${(state.current ?? 0) + 1} of ${state.total}`;
  return state.complete ? 'No matches' : '';
}

/**
 * Find in the log: a finder over the model while the field is open, the
 * matches marked in the lines drawn, and the current one scrolled into view.
 * The first match found is shown at once, as a find field does.
 */
export function useLogFind(model: LogModel, viewport: RefObject<LogViewport | undefined>): LogFind {
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<FindState>(CLOSED);
  const finder = useMemo(() => new LogFinder(model, setState), [model]);

  useEffect(() => {
    if (!open) return undefined;
    return model.subscribe(() => finder.resume());
  }, [open, model, finder]);

  useEffect(() => {
    if (open && state.current === undefined && state.total > 0) {
      const line = finder.move(true);
      if (line !== undefined) viewport.current?.reveal(line);
    }
    viewport.current?.highlight(open ? state.query : '', (line) => finder.currentInLine(line));
  }, [open, state, finder, viewport]);

  return {
    open,
    state,
    show: () => setOpen(true),
    hide: () => {
      setOpen(false);
      finder.search('');
      setState(CLOSED);
    },
    search: (query) => finder.search(query),
    move: (forward) => {
      const line = finder.move(forward);
      if (line !== undefined) viewport.current?.reveal(line);
    },
  };
}
