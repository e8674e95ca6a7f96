import { render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { typeInNextTerminal } from '../../foundation/pending-terminal-input.ts';
import { installFakeHost } from '../../testing/fake-host-bridge.ts';
import type { FakeHost } from '../../testing/fake-host-bridge.ts';
import type { TerminalLaunch } from './terminal-session.ts';
import { TerminalView } from './TerminalView.tsx';

// The session's own start sequence has tests of its own; here a stand-in
// starts at once, so that only what the view does on a start is looked at.
vi.mock('./terminal-session.ts', () => ({
  TerminalSession: class {
    private readonly launch: () => TerminalLaunch;
    constructor(launch: () => TerminalLaunch) {
      this.launch = launch;
    }
    async start() {
      this.launch().onSessionStart?.(7);
    }
    close() {}
    end() {}
    async restart() {}
  },
}));

let host: FakeHost | undefined;

afterEach(() => {
  host?.restore();
  host = undefined;
});

const writes = () => host?.calls.filter((call) => call.command === 'pty_write') ?? [];

describe('text another view left for the terminal', () => {
  it('is typed in once without a line end, after the session started', async () => {
    host = installFakeHost({ commands: { pty_write: () => null } });
    const onSessionStart = vi.fn();
    typeInNextTerminal('orvel bridge enroll tok-1');
    const first = render(<TerminalView onSessionStart={onSessionStart} />);
    await waitFor(() => expect(writes()).toHaveLength(1));
    expect(writes()[0]?.args).toEqual({ sessionId: 7, data: 'orvel bridge enroll tok-1' });
    expect(onSessionStart).toHaveBeenCalledWith(7);
    first.unmount();
    const secondStart = vi.fn();
    render(<TerminalView onSessionStart={secondStart} />);
    await waitFor(() => expect(secondStart).toHaveBeenCalledWith(7));
    // Lets a call the second start might have made reach the fake host.
    await new Promise((settle) => setTimeout(settle, 0));
    expect(writes()).toHaveLength(1);
  });
});
