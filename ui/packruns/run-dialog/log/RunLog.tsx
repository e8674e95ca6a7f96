import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';

import { copyLog, downloadLog } from './log-export.ts';
import type { LogModel } from './log-model.ts';
import { LogViewport } from './log-viewport.ts';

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
