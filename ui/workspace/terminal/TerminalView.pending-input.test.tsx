import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { typeInNextTerminal } from '../../foundation/pending-terminal-input.ts';
import type { TerminalLaunch, TerminalState } from './terminal-session.ts';
import { endTerminal } from './terminal-owner.ts';
import { TerminalView } from './TerminalView.tsx';

// The session's own start sequence has tests of its own; here a stand-in
// connects once its start is released, so that only what happens to the
// text left for the terminal is looked at.
const made = vi.hoisted(() => ({
  sessions: [] as {
    typed: string[];
    starts: number;
    connect: () => void;
  }[],
}));
vi.mock('./terminal-session.ts', () => ({
  TerminalSession: class {
    readonly typed: string[] = [];
    starts = 0;
    current: TerminalState = { status: 'idle', error: null };
    private readonly launch: () => TerminalLaunch;
    private readonly onChange: (state: TerminalState) => void;
    constructor(launch: () => TerminalLaunch, onChange: (state: TerminalState) => void) {
      this.launch = launch;
      this.onChange = onChange;
      made.sessions.push(this);
    }
    attach() {}
    detach() {}
    async start() {
      this.starts += 1;
      this.current = { status: 'connecting', error: null };
    }
    connect() {
      this.current = { status: 'connected', error: null };
      this.onChange(this.current);
      this.launch().onSessionStart?.(7);
    }
    type(text: string) {
      this.typed.push(text);
    }
    end() {}
    close() {}
    async restart() {}
  },
}));

afterEach(() => {
  endTerminal();
  made.sessions = [];
});

function onlySession() {
  expect(made.sessions).toHaveLength(1);
  const [session] = made.sessions;
  if (session === undefined) throw new Error('no session was made');
  return session;
}

describe('text another view left for the terminal', () => {
  it('is typed in once without a line end, when the new shell has started', async () => {
    const onSessionStart = vi.fn();
    typeInNextTerminal('orvel bridge enroll tok-1');
    const first = render(<TerminalView onSessionStart={onSessionStart} />);
    const session = onlySession();
    expect(session.typed).toEqual([]);
    act(() => session.connect());
    expect(session.typed).toEqual(['orvel bridge enroll tok-1']);
    expect(onSessionStart).toHaveBeenCalledWith(7);

    first.unmount();
    render(<TerminalView />);
    // Lets anything the second visit might type arrive.
    await new Promise((settle) => setTimeout(settle, 0));
    expect(onlySession().typed).toEqual(['orvel bridge enroll tok-1']);
  });

  // Open Terminal used to type into a new shell only; with the shell kept
  // between visits, the text must reach the one that runs.
  it('is typed into the shell kept from an earlier visit, which is not started again', async () => {
    const first = render(<TerminalView />);
    act(() => onlySession().connect());
    first.unmount();

    typeInNextTerminal('orvel bridge enroll tok-2');
    render(<TerminalView />);
    const session = onlySession();
    await waitFor(() => expect(session.typed).toEqual(['orvel bridge enroll tok-2']));
    expect(session.starts).toBe(1);
  });
});
