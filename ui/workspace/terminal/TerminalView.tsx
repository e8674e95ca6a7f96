import './terminal.css';

import { useEffect, useRef, useState } from 'react';

import type { SessionId } from './pty-commands.ts';
import { type TerminalVisitHandle, visitTerminal } from './terminal-owner.ts';
import type { TerminalLaunch, TerminalState, TerminalStatus } from './terminal-session.ts';

export interface TerminalViewProps {
  command?: string;
  args?: string[];
  cwd?: string;
  env?: Record<string, string>;
  onSessionStart?: (sessionId: SessionId) => void;
  onSessionEnd?: (sessionId: SessionId) => void;
}

const STATUS_TEXT: Record<TerminalStatus, string> = {
  idle: '',
  connecting: '— connecting…',
  connected: '— connected',
  dead: '— session ended',
};

const NO_ARGUMENTS: string[] = [];
const NO_ENVIRONMENT: Record<string, string> = {};

/**
 * The interactive session on this machine, shown in a terminal widget. The
 * session is the window's and outlives the view: leaving and coming back
 * shows the same shell and its screen.
 */
export function TerminalView({
  command = '/bin/bash',
  args = NO_ARGUMENTS,
  cwd = '~',
  env = NO_ENVIRONMENT,
  onSessionStart,
  onSessionEnd,
}: TerminalViewProps) {
  const container = useRef<HTMLDivElement>(null);
  const visit = useRef<TerminalVisitHandle | null>(null);
  const launch = useRef<TerminalLaunch>({ command, args, cwd, env });
  const [state, setState] = useState<TerminalState>({ status: 'idle', error: null });

  useEffect(() => {
    launch.current = { command, args, cwd, env, onSessionStart, onSessionEnd };
  });

  useEffect(() => {
    if (container.current === null) return;
    const current = visitTerminal({
      container: container.current,
      launch: () => launch.current,
      onChange: setState,
    });
    visit.current = current;
    return () => {
      current.leave();
      visit.current = null;
    };
  }, []);

  const statusText = STATUS_TEXT[state.status];
  return (
    <div className="terminal-view" data-testid="terminal-view">
      <div className="terminal-toolbar">
        <span className="terminal-title">
          {statusText === '' ? command : `${command} ${statusText}`}
        </span>
        <span className="terminal-actions">
          <button
            type="button"
            data-testid="terminal-kill-btn"
            disabled={state.status !== 'connected'}
            onClick={() => visit.current?.kill()}
          >
            Kill
          </button>
          <button
            type="button"
            data-testid="terminal-restart-btn"
            onClick={() => visit.current?.restart()}
          >
            Restart
          </button>
        </span>
      </div>
      {state.error !== null && (
        <div className="terminal-error" role="alert" data-testid="terminal-error">
          {state.error}
        </div>
      )}
      <div className="terminal-container" data-testid="terminal-container" ref={container} />
    </div>
  );
}
