import { takePendingTerminalInput } from '../../foundation/pending-terminal-input.ts';
import { whenSignedOut } from '../../foundation/session/sign-out.ts';
import { type TerminalLaunch, TerminalSession, type TerminalState } from './terminal-session.ts';

/** A view that shows the terminal: where, what it asks to run, and how it shows the state. */
export interface TerminalVisit {
  readonly container: HTMLElement;
  readonly launch: () => TerminalLaunch;
  readonly onChange: (state: TerminalState) => void;
}

/** What a view can do with the terminal while it is the one showing it. */
export interface TerminalVisitHandle {
  /** Ends the shell; its screen stays until Restart or until the view goes. */
  kill(): void;
  /** Ends the shell if it still runs and starts a new one in the same widget. */
  restart(): void;
  /** The view goes; a shell that still runs is kept for the next visit. */
  leave(): void;
}

// The window has one terminal, kept here rather than in a view, so that
// leaving the Terminal view does not end the shell: the next visit shows the
// same shell and its screen. It ends with Kill, with the shell's own exit, at
// sign-out, and with the page (the host hangs up every session of a page
// that goes and of a window that closes). A session that has ended is kept
// only while the view that saw it end is shown; the next visit starts anew.
let session: TerminalSession | null = null;
let visiting: TerminalVisit | null = null;
let latestLaunch: (() => TerminalLaunch) | null = null;
let watchingSignOut = false;

/** Shows the terminal in a view, with the shell kept from the last visit if it still runs. */
export function visitTerminal(visit: TerminalVisit): TerminalVisitHandle {
  visiting = visit;
  latestLaunch = visit.launch;
  endWithSignOut();
  if (session?.current.status === 'dead') endTerminal();
  if (session === null) {
    startSession(visit);
  } else {
    session.attach(visit.container);
    visit.onChange(session.current);
    if (session.current.status === 'connected') typePendingInput(session);
  }
  const shown = () => visiting === visit;
  return {
    kill: () => {
      if (shown()) session?.end();
    },
    restart: () => {
      if (!shown()) return;
      if (session === null) startSession(visit);
      else void session.restart();
    },
    leave: () => {
      if (!shown()) return;
      visiting = null;
      session?.detach();
      if (session?.current.status === 'dead') endTerminal();
    },
  };
}

/** Ends the shell, if one runs, and forgets its widget: the next visit starts a new one. */
export function endTerminal(): void {
  const ending = session;
  if (ending === null) return;
  ending.close();
  session = null;
}

function startSession(visit: TerminalVisit): void {
  const created: TerminalSession = new TerminalSession(
    () => launchTypingPendingInput(created, latestLaunch ?? visit.launch),
    (state) => {
      if (session === created) visiting?.onChange(state);
    },
  );
  session = created;
  created.attach(visit.container);
  void created.start();
}

/** The latest view's launch, which also types in the text left for the terminal once the shell runs. */
function launchTypingPendingInput(
  target: TerminalSession,
  viewLaunch: () => TerminalLaunch,
): TerminalLaunch {
  const launch = viewLaunch();
  return {
    ...launch,
    onSessionStart: (sessionId) => {
      launch.onSessionStart?.(sessionId);
      typePendingInput(target);
    },
  };
}

/**
 * Types in the text another view left for the terminal, without a line end:
 * the user reads the command and runs it with Enter, or changes it first.
 */
function typePendingInput(target: TerminalSession): void {
  const text = takePendingTerminalInput();
  if (text !== undefined) target.type(text);
}

/** The shell belongs to the signed-in user and must not outlive the sign-in. */
function endWithSignOut(): void {
  if (watchingSignOut) return;
  watchingSignOut = true;
  whenSignedOut(endTerminal);
}
