import './terminal.css';

import { useEffect, useRef, useState } from 'react';

import { invokeHost } from '../../foundation/host/host-bridge.ts';
import { takePendingTerminalInput } from '../../foundation/pending-terminal-input.ts';
import {
  type SessionId,
  type TerminalLaunch,
  TerminalSession,
  type TerminalState,
  type TerminalStatus,
} from './terminal-session.ts';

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
 * Types in the text another view left for the terminal, without a line end:
 * the user reads the command and runs it with Enter, or changes it first.
 */
function typePendingInput(sessionId: SessionId): void {
  const text = takePendingTerminalInput();
  if (text === undefined) return;
  invokeHost('pty_write', { sessionId, data: text }).catch((error: unknown) =>
    console.warn('typing the pending input failed:', error),
  );
}

/** One interactive session on this machine, shown in a terminal widget. */
export function TerminalView({
  command = '/bin/bash',
  args = NO_ARGUMENTS,
  cwd = '~',
  env = NO_ENVIRONMENT,
  onSessionStart,
  onSessionEnd,
}: TerminalViewProps) {
  const container = useRef<HTMLDivElement>(null);
  const session = useRef<TerminalSession | null>(null);
  const launch = useRef<TerminalLaunch>({ command, args, cwd, env });
  const [state, setState] = useState<TerminalState>({ status: 'idle', error: null });

  useEffect(() => {
    launch.current = {
      command,
      args,
      cwd,
      env,
      onSessionStart: (sessionId) => {
        onSessionStart?.(sessionId);
        typePendingInput(sessionId);
      },
      onSessionEnd,
    };
  });

  useEffect(() => {
    const current = new TerminalSession(() => launch.current, setState);
    session.current = current;
    void current.start(container.current);
    return () => {
      current.close();
      session.current = null;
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
            onClick={() => session.current?.end()}
          >
            Kill
          </button>
          <button
            type="button"
            data-testid="terminal-restart-btn"
            onClick={() => void session.current?.restart(container.current)}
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
