import { invokeHost, listenHost } from '../../foundation/host/host-bridge.ts';

/** Opaque: passed back to the host and written into event names, nothing else. */
export type SessionId = string | number;

/** What a session runs: the program itself, with no shell in between unless it is one. */
export interface PtyLaunch {
  command: string;
  args: string[];
  cwd: string;
  env: Record<string, string>;
}

/** A terminal's size in character cells. */
export interface PtySize {
  rows: number;
  cols: number;
}

/** How a session's process ended: an exit code, or the signal that ended it. */
export interface PtyExit {
  code: number | null;
  signal: number | null;
}

declare module '../../foundation/host/host-commands.ts' {
  interface HostCommands {
    /** Answers the new session's id once its process runs. */
    pty_spawn: { args: PtyLaunch; result: SessionId };
    pty_write: { args: { sessionId: SessionId; data: string }; result: null };
    pty_resize: { args: { sessionId: SessionId } & PtySize; result: null };
    /** Answers at once; the process gets the time to end on its own before it is killed. */
    pty_kill: { args: { sessionId: SessionId }; result: null };
    pty_ack: { args: { sessionId: SessionId; bytes: number }; result: null };
  }
}

/** Starts a process in a new pseudo-terminal; its output waits for the first acknowledgement. */
export function spawnPty(launch: PtyLaunch): Promise<SessionId> {
  const { command, args, cwd, env } = launch;
  return invokeHost('pty_spawn', { command, args, cwd, env });
}

/** Types text into the session; the host refuses it while earlier input is still unread. */
export function writePty(sessionId: SessionId, data: string): Promise<null> {
  return invokeHost('pty_write', { sessionId, data });
}

export function resizePty(sessionId: SessionId, size: PtySize): Promise<null> {
  return invokeHost('pty_resize', { sessionId, ...size });
}

export function killPty(sessionId: SessionId): Promise<null> {
  return invokeHost('pty_kill', { sessionId });
}

/**
 * Tells the host that `bytes` more of the output have been shown. The host
 * reads a session's output only while the page keeps up, and the first
 * acknowledgement, of none, says the page is listening.
 */
export function acknowledgePty(sessionId: SessionId, bytes: number): Promise<null> {
  return invokeHost('pty_ack', { sessionId, bytes });
}

/** Hands each piece of the session's output, as the bytes it came as, to `handler`. */
export function listenPtyOutput(
  sessionId: SessionId,
  handler: (bytes: Uint8Array) => void,
): Promise<() => Promise<void>> {
  return listenHost<Uint8Array>(`pty:data:${sessionId}`, handler);
}

/** Calls `handler` once the session's process has ended and been reaped. */
export function listenPtyExit(
  sessionId: SessionId,
  handler: (exit: PtyExit) => void,
): Promise<() => Promise<void>> {
  return listenHost<PtyExit>(`pty:exit:${sessionId}`, handler);
}
