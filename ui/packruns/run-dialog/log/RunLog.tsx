import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';

import { copyLog, downloadLog } from './log-export.ts';
import type { LogModel } from './log-model.ts';
import { LogViewport } from './log-viewport.ts';
import { findStatusText, useLogFind } from './use-log-find.ts';

const COPIED_FOR_MS = 1500;

interface RunLogProps {
  readonly model: LogModel;
  /** The grey line shown while there are no lines; none in the error phase. */
  readonly placeholder: string | undefined;
  readonly fileName: string;
}

function useHasLines(model: LogModel): boolean {
  return useSyncExternalStore(
    (listener) => model.subscribe(listener),
    () => model.length > 0,
  );
}

export function RunLog({ model, placeholder, fileName }: RunLogProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const windowRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<LogViewport | undefined>(undefined);
  const [following, setFollowing] = useState(true);
  const [copied, setCopied] = useState(false);
  const hasLines = useHasLines(model);
  const find = useLogFind(model, viewportRef);
  const findInputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    // Ctrl+F (Cmd+F on macOS) finds in the log while the dialog is open,
    // instead of the web view's own find, which cannot see lines not drawn.
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        find.show();
        findInputRef.current?.focus();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [find]);

  useEffect(() => {
    if (find.open) findInputRef.current?.focus();
  }, [find.open]);

  useLayoutEffect(() => {
    const container = containerRef.current;
    const spacer = spacerRef.current;
    const window = windowRef.current;
    if (container === null || spacer === null || window === null) return undefined;
    const viewport = new LogViewport(container, spacer, window, model, setFollowing);
    viewportRef.current = viewport;
    return () => {
      viewport.dispose();
      viewportRef.current = undefined;
    };
  }, [model]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    // A clipboard the page may not write to leaves the button as it was.
    copyLog(model).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <>
      <div ref={containerRef} className="run-log" data-testid="run-pack-log">
        {!hasLines && placeholder !== undefined && (
          <div className="run-log-placeholder">{placeholder}</div>
        )}
        <div ref={spacerRef} className="run-log-spacer">
          <div ref={windowRef} className="run-log-window" />
        </div>
      </div>
      <div className="run-log-tools">
        <button
          type="button"
          className="run-button-plain"
          data-testid="run-pack-copy-log"
          onClick={copy}
        >
          Copy log
        </button>
        <button
          type="button"
          className="run-button-plain"
          data-testid="run-pack-download-log"
          onClick={() => downloadLog(model, fileName)}
        >
          Download log
        </button>
        {find.open ? (
          <span className="run-log-find">
            <input
              ref={findInputRef}
              type="search"
              className="run-log-find-input"
              data-testid="run-pack-find-input"
              aria-label="Find in the log"
              placeholder="Find"
              onChange={(event) => find.search(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') {
                  event.preventDefault();
                  find.move(!event.shiftKey);
                } else if (event.key === 'Escape') {
                  event.preventDefault();
                  find.hide();
                }
              }}
            />
            <span className="run-log-find-status" data-testid="run-pack-find-status" role="status">
              {findStatusText(find.state)}
            </span>
          </span>
        ) : (
          <button type="button" className="run-button-plain" onClick={find.show}>
            Find
          </button>
        )}
        {copied && (
          <span className="run-log-copied" role="status">
            Copied ✓
          </span>
        )}
        {!following && (
          <button
            type="button"
            className="run-button-plain run-log-jump"
            onClick={() => viewportRef.current?.jumpToLatest()}
          >
            Jump to latest ↓
          </button>
        )}
      </div>
    </>
  );
}
