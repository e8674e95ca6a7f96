import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { announceSignOut } from '../../foundation/session/sign-out.ts';
import { FakeHostRefusal, installFakeHost } from '../../testing/fake-host-bridge.ts';
import type { FakeHost, FakeHostCall } from '../../testing/fake-host-bridge.ts';
import { INPUT_PIECE_UNITS } from './input-pieces.ts';
import { SCREEN_TEXT_PROPERTY } from './screen-text.ts';
import { endTerminal } from './terminal-owner.ts';
import { TerminalView } from './TerminalView.tsx';

/**
 * A stand-in for the terminal widget: jsdom cannot lay it out. It keeps what
 * is written, lets the test type, and takes its size from the view's
 * container's `data-rows` and `data-cols`, as fitting would.
 */
class FakeWidget {
  static created: FakeWidget[] = [];
  readonly options: unknown;
  readonly written: (string | Uint8Array)[] = [];
  readonly pendingCallbacks: (() => void)[] = [];
  rows = 24;
  cols = 80;
  focused = 0;
  disposed = false;
  element: HTMLElement | null = null;
  linkHandler: ((event: MouseEvent, uri: string) => void) | null = null;
  private dataListeners: ((data: string) => void)[] = [];

  constructor(options: unknown) {
    this.options = options;
    FakeWidget.created.push(this);
  }
  loadAddon(addon: { activate(widget: FakeWidget): void }) {
    addon.activate(this);
  }
  open(container: HTMLElement) {
    this.element = document.createElement('div');
    this.element.className = 'fake-widget';
    container.append(this.element);
  }
  write(data: string | Uint8Array, callback?: () => void) {
    this.written.push(data);
    if (callback) this.pendingCallbacks.push(callback);
  }
  onData(listener: (data: string) => void) {
    this.dataListeners.push(listener);
    return {
      dispose: () => (this.dataListeners = this.dataListeners.filter((l) => l !== listener)),
    };
  }
  type(data: string) {
    for (const listener of this.dataListeners) listener(data);
  }
  flushWrites() {
    for (const callback of this.pendingCallbacks.splice(0)) callback();
  }
  refresh() {}
  focus() {
    this.focused += 1;
  }
  dispose() {
    this.element?.remove();
    this.dataListeners = [];
    this.disposed = true;
  }
}

class FakeFit {
  private widget: FakeWidget | null = null;
  activate(widget: FakeWidget) {
    this.widget = widget;
  }
  fit() {
    const container = this.widget?.element?.closest<HTMLElement>(
      '[data-testid=terminal-container]',
    );
    if (this.widget && container) {
      this.widget.rows = Number(container.dataset.rows ?? 24);
      this.widget.cols = Number(container.dataset.cols ?? 80);
    }
  }
}

class FakeLinks {
  constructor(private readonly handler: (event: MouseEvent, uri: string) => void) {}
  activate(widget: FakeWidget) {
    widget.linkHandler = this.handler;
  }
}

const moduleLoad = vi.hoisted(() => ({ fail: false }));
vi.mock('./terminal-modules.ts', () => ({
  loadTerminalModules: () =>
    moduleLoad.fail
      ? Promise.reject(new Error('Failed to fetch dynamically imported module'))
      : Promise.resolve({ Terminal: FakeWidget, FitAddon: FakeFit, WebLinksAddon: FakeLinks }),
  // jsdom offers no WebGL, so the renderer never loads.
  loadWebglAddon: () => Promise.reject(new Error('no WebGL here')),
}));

const bytesOf = (text: string) => new TextEncoder().encode(text);
const textOf = (written: (string | Uint8Array)[]) =>
  written.map((piece) => (typeof piece === 'string' ? piece : new TextDecoder().decode(piece)));

/** Stands in for the browser's size watch; the test reports size changes. */
class FakeResizeObserver {
  static watching = new Set<FakeResizeObserver>();
  constructor(private readonly callback: () => void) {}
  observe() {
    FakeResizeObserver.watching.add(this);
  }
  disconnect() {
    FakeResizeObserver.watching.delete(this);
  }
  static resize(rows: number, cols: number) {
    const container = screen.getByTestId('terminal-container');
    container.dataset.rows = String(rows);
    container.dataset.cols = String(cols);
    for (const observer of FakeResizeObserver.watching) observer.callback();
  }
}

let host: FakeHost;
let nextSession: number;

const callsOf = (command: string): FakeHostCall[] =>
  host.calls.filter((call) => call.command === command);
function lastWidget(): FakeWidget {
  const widget = FakeWidget.created.at(-1);
  if (widget === undefined) throw new Error('no widget was created');
  return widget;
}
const title = () => screen.getByTestId('terminal-view').firstElementChild?.firstElementChild;

/** Makes every call of `command` wait; the returned function answers the latest one. */
function holdEachCall(command: string): () => void {
  let release = () => {};
  host.setCommand(
    command,
    () =>
      new Promise<null>((resolve) => {
        release = () => resolve(null);
      }),
  );
  return () => release();
}

async function openView(props: Parameters<typeof TerminalView>[0] = {}) {
  const view = render(<TerminalView {...props} />);
  await waitFor(() => expect(title()).toHaveTextContent('— connected'));
  return view;
}

beforeEach(() => {
  FakeWidget.created = [];
  FakeResizeObserver.watching.clear();
  moduleLoad.fail = false;
  nextSession = 7;
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  // jsdom draws nothing: no canvas context, so the widget keeps its DOM renderer.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
  host = installFakeHost({
    commands: {
      pty_spawn: () => nextSession++,
      pty_write: () => null,
      pty_resize: () => null,
      pty_kill: () => null,
      pty_ack: () => null,
    },
  });
});

afterEach(async () => {
  // Unmount and end the kept shell while the fake host still answers, so the
  // last unsubscribe and kill reach it rather than the network.
  cleanup();
  endTerminal();
  // Nothing of an ended terminal stays in the page.
  expect(document.querySelector('.terminal-home, .terminal-parking')).toBeNull();
  await waitFor(() => expect(host.subscriptions()).toEqual([]));
  host.restore();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('starting', () => {
  it('spawns the default shell, then reports the fitted size once the size watch begins', async () => {
    await openView();
    expect(title()).toHaveTextContent('/bin/bash — connected');
    expect(callsOf('pty_spawn')).toEqual([
      { command: 'pty_spawn', args: { command: '/bin/bash', args: [], cwd: '~', env: {} } },
    ]);
    expect(callsOf('pty_resize').map((call) => call.args)).toEqual([
      { sessionId: 7, rows: 24, cols: 80 },
    ]);
    expect(lastWidget().options).toEqual({
      fontFamily: "'JetBrains Mono', 'Cascadia Code', 'Fira Code', monospace",
      fontSize: 13,
      theme: { background: '#0d0f14', foreground: '#e8e3d8', cursor: '#e8e3d8' },
      convertEol: true,
      cursorBlink: true,
    });
    // Subscribed before the host is told the page listens, so no output is lost.
    const order = host.calls.map((call) => call.command);
    expect(order.indexOf('pty_ack')).toBeGreaterThan(order.lastIndexOf('event.listen'));
    expect(callsOf('pty_ack')[0]?.args).toEqual({ sessionId: 7, bytes: 0 });
  });

  it.each([
    ['the host refuses the spawn', 'No such file or directory: /bin/bash', false],
    ['the widget cannot be loaded', 'Failed to fetch dynamically imported module', true],
  ])('shows the failure when %s, and Restart tries again', async (_case, message, moduleFails) => {
    moduleLoad.fail = moduleFails;
    if (!moduleFails) {
      host.setCommand('pty_spawn', () => {
        throw new FakeHostRefusal(message);
      });
    }
    render(<TerminalView />);
    expect(await screen.findByTestId('terminal-error')).toHaveTextContent(message);
    expect(title()).toHaveTextContent('/bin/bash — session ended');
    expect(screen.getByTestId('terminal-kill-btn')).toBeDisabled();

    moduleLoad.fail = false;
    host.setCommand('pty_spawn', () => 9);
    await userEvent.click(screen.getByTestId('terminal-restart-btn'));
    await waitFor(() => expect(title()).toHaveTextContent('— connected'));
    expect(screen.queryByTestId('terminal-error')).not.toBeInTheDocument();
  });
});

describe('output and input', () => {
  it('writes only its own session’s output, as bytes, and acknowledges it once it is shown', async () => {
    await openView();
    // "wörld" is cut inside its "ö": the widget's own decoder joins the halves.
    const world = bytesOf('wörld');
    act(() => {
      host.emit('pty:data:7', bytesOf('hello '));
      host.emit('pty:data:8', bytesOf('not mine'));
      host.emit('pty:data:7', world.subarray(0, 2));
      host.emit('pty:data:7', world.subarray(2));
    });
    // One write at a time: what came while the first was parsed goes in the next.
    expect(lastWidget().written).toEqual([bytesOf('hello ')]);
    expect(callsOf('pty_ack')).toHaveLength(1);
    act(() => lastWidget().flushWrites());
    expect(lastWidget().written.map((write) => [...write])).toEqual([
      [...bytesOf('hello ')],
      [...world],
    ]);
    act(() => lastWidget().flushWrites());
    await waitFor(() => expect(callsOf('pty_ack')).toHaveLength(3));
    expect(callsOf('pty_ack').map((call) => call.args)).toEqual([
      { sessionId: 7, bytes: 0 },
      { sessionId: 7, bytes: 6 },
      { sessionId: 7, bytes: 6 },
    ]);
  });

  // The widget drew a frame after every piece of a flood, which cost more
  // than parsing it; acknowledging every piece cost a call each.
  it('writes a flood in few large writes, each acknowledged once parsed', async () => {
    await openView();
    const piece = new Uint8Array(384 * 1024);
    act(() => {
      for (let index = 0; index < 4; index += 1) host.emit('pty:data:7', piece);
    });
    act(() => lastWidget().flushWrites());
    act(() => lastWidget().flushWrites());
    await waitFor(() => expect(callsOf('pty_ack')).toHaveLength(3));
    expect(callsOf('pty_ack').map((call) => call.args.bytes)).toEqual([
      0,
      384 * 1024,
      3 * 384 * 1024,
    ]);
    expect(lastWidget().written).toHaveLength(2);
  });

  it('sends typed keys to the session', async () => {
    await openView();
    act(() => lastWidget().type('ls\r'));
    await waitFor(() => expect(callsOf('pty_write')).toHaveLength(1));
    expect(callsOf('pty_write')[0]?.args).toEqual({ sessionId: 7, data: 'ls\r' });
  });

  // The host runs calls side by side: writes sent together reached the shell
  // out of order ("echo x" then Enter then ")" for a typed "echo x)\r").
  it('sends typed keys one write at a time, in order, with what was typed meanwhile', async () => {
    await openView();
    const release = holdEachCall('pty_write');
    act(() => lastWidget().type('echo x'));
    await waitFor(() => expect(callsOf('pty_write')).toHaveLength(1));
    act(() => lastWidget().type(')'));
    act(() => lastWidget().type('\r'));
    expect(callsOf('pty_write')).toHaveLength(1);

    act(() => release());
    await waitFor(() => expect(callsOf('pty_write')).toHaveLength(2));
    act(() => release());
    expect(callsOf('pty_write').map((call) => call.args.data)).toEqual(['echo x', ')\r']);
  });

  // A paste over the host's limit for one write used to be refused whole and
  // dropped without a word.
  it('sends a 10 MB paste whole and in order, in pieces, again when the input is full', async () => {
    await openView();
    const received: string[] = [];
    let refusals = 2;
    host.setCommand('pty_write', (args) => {
      if (received.length === 1 && refusals > 0) {
        refusals -= 1;
        throw new FakeHostRefusal(
          "the terminal's input is full: 1048576 bytes written before are still waiting",
        );
      }
      received.push(String(args.data));
      return null;
    });
    // A character outside the Basic Multilingual Plane straddles the first cut.
    const paste = `${'a'.repeat(INPUT_PIECE_UNITS - 1)}😀${'b'.repeat(10_000_000)}`;
    act(() => {
      lastWidget().type(paste);
      lastWidget().type('\r');
    });
    await waitFor(() => expect(received.join('').length).toBe(paste.length + 1), {
      timeout: 10_000,
    });
    expect(received.join('')).toBe(`${paste}\r`);
    expect(received[0]).toBe('a'.repeat(INPUT_PIECE_UNITS - 1));
    expect(Math.max(...received.map((piece) => piece.length))).toBeLessThanOrEqual(
      INPUT_PIECE_UNITS,
    );
    expect(callsOf('pty_write')).toHaveLength(received.length + 2);
  });

  it('sends the newest size once the resize on its way is answered, skipping the ones between', async () => {
    await openView();
    await waitFor(() => expect(callsOf('pty_resize')).toHaveLength(1));
    const release = holdEachCall('pty_resize');
    act(() => FakeResizeObserver.resize(30, 100));
    await waitFor(() => expect(callsOf('pty_resize')).toHaveLength(2));
    act(() => FakeResizeObserver.resize(40, 120));
    act(() => FakeResizeObserver.resize(50, 130));
    act(() => release());
    await waitFor(() => expect(callsOf('pty_resize')).toHaveLength(3));
    act(() => release());
    expect(callsOf('pty_resize')[2]?.args).toEqual({ sessionId: 7, rows: 50, cols: 130 });
  });

  it('sends each new size while connected, and nothing once the session has ended', async () => {
    await openView();
    act(() => FakeResizeObserver.resize(30, 100));
    await waitFor(() => expect(callsOf('pty_resize')).toHaveLength(2));
    expect(callsOf('pty_resize')[1]?.args).toEqual({ sessionId: 7, rows: 30, cols: 100 });

    await userEvent.click(screen.getByTestId('terminal-kill-btn'));
    act(() => FakeResizeObserver.resize(40, 120));
    expect(callsOf('pty_resize')).toHaveLength(2);
  });

  it('opens links in the system browser', async () => {
    await openView();
    act(() => lastWidget().linkHandler?.(new MouseEvent('click'), 'https://example.com/docs'));
    await waitFor(() => expect(host.opened).toEqual(['https://example.com/docs']));
  });
});

describe('ending', () => {
  it('Kill ends the session once, keeps the text and sends no more keys', async () => {
    const onSessionEnd = vi.fn();
    await openView({ onSessionEnd });
    act(() => host.emit('pty:data:7', bytesOf('$ ')));
    await userEvent.click(screen.getByTestId('terminal-kill-btn'));

    expect(callsOf('pty_kill').map((call) => call.args)).toEqual([{ sessionId: 7 }]);
    expect(onSessionEnd).toHaveBeenCalledWith(7);
    expect(screen.getByTestId('terminal-kill-btn')).toBeDisabled();
    expect(title()).toHaveTextContent('/bin/bash — session ended');
    expect(textOf(lastWidget().written)).toEqual(['$ ']);
    act(() => lastWidget().type('x'));
    await waitFor(() => expect(host.subscriptions()).toEqual([]));
    expect(callsOf('pty_write')).toEqual([]);
  });

  it('Restart after Kill starts a new session in exactly one widget', async () => {
    await openView();
    await userEvent.click(screen.getByTestId('terminal-kill-btn'));
    await userEvent.click(screen.getByTestId('terminal-restart-btn'));
    await waitFor(() => expect(title()).toHaveTextContent('— connected'));

    expect(callsOf('pty_spawn')).toHaveLength(2);
    expect(screen.getByTestId('terminal-container').querySelectorAll('.fake-widget')).toHaveLength(
      1,
    );
    await waitFor(() => expect(host.subscriptions().sort()).toEqual(['pty:data:8', 'pty:exit:8']));
    act(() => lastWidget().type('y'));
    await waitFor(() => expect(callsOf('pty_write')).toHaveLength(1));
    expect(callsOf('pty_write')[0]?.args.sessionId).toBe(8);
  });

  it('shows the end of a process that exits by itself, and has nothing left to kill', async () => {
    const view = await openView();
    act(() => host.emit('pty:exit:7', { code: 0, signal: null }));

    expect(title()).toHaveTextContent('/bin/bash — session ended');
    expect(screen.getByTestId('terminal-kill-btn')).toBeDisabled();
    act(() => lastWidget().type('x'));
    view.unmount();
    await waitFor(() => expect(host.subscriptions()).toEqual([]));
    expect(callsOf('pty_write')).toEqual([]);
    expect(callsOf('pty_kill')).toEqual([]);
  });
});

describe('a shell that outlives the view', () => {
  const subscribedTo = (sessionId: number) => [`pty:data:${sessionId}`, `pty:exit:${sessionId}`];

  it('shows the same shell on return, with its screen and what it printed while away', async () => {
    const onSessionEnd = vi.fn();
    const first = await openView({ onSessionEnd });
    act(() => host.emit('pty:data:7', bytesOf('$ echo kept\r\nkept\r\n$ ')));
    act(() => lastWidget().flushWrites());
    first.unmount();

    // Away: nothing ends, nothing is sized, and the output still flows and is
    // acknowledged, so a shell that prints meanwhile is never held back.
    expect(callsOf('pty_kill')).toEqual([]);
    expect(onSessionEnd).not.toHaveBeenCalled();
    expect(host.subscriptions().sort()).toEqual(subscribedTo(7));
    expect(FakeResizeObserver.watching.size).toBe(0);
    // It waits, hidden, in the page rather than out of it, so that its
    // drawing is never paused and a quick return finds it drawn.
    expect(lastWidget().element?.closest('.terminal-parking')).not.toBeNull();
    const acknowledged = callsOf('pty_ack').length;
    act(() => host.emit('pty:data:7', bytesOf('printed while away\r\n')));
    act(() => lastWidget().flushWrites());
    await waitFor(() => expect(callsOf('pty_ack')).toHaveLength(acknowledged + 1));
    expect(callsOf('pty_ack').at(-1)?.args).toEqual({ sessionId: 7, bytes: 20 });

    await openView();
    expect(callsOf('pty_spawn')).toHaveLength(1);
    expect(FakeWidget.created).toHaveLength(1);
    const container = screen.getByTestId('terminal-container');
    expect(container.querySelectorAll('.fake-widget')).toHaveLength(1);
    expect(lastWidget().element && container.contains(lastWidget().element)).toBe(true);
    expect(lastWidget().focused).toBe(1);
    expect(typeof Reflect.get(container, SCREEN_TEXT_PROPERTY)).toBe('function');
    expect(textOf(lastWidget().written)).toEqual([
      '$ echo kept\r\nkept\r\n$ ',
      'printed while away\r\n',
    ]);
    act(() => lastWidget().type('echo $$\r'));
    await waitFor(() => expect(callsOf('pty_write')).toHaveLength(1));
    expect(callsOf('pty_write')[0]?.args).toEqual({ sessionId: 7, data: 'echo $$\r' });
    // The size watch follows the new container.
    act(() => FakeResizeObserver.resize(30, 100));
    await waitFor(() =>
      expect(callsOf('pty_resize').at(-1)?.args).toEqual({ sessionId: 7, rows: 30, cols: 100 }),
    );
  });

  const endings: {
    name: string;
    whileShown?: () => Promise<void>;
    whileAway?: () => void;
    killed: boolean;
  }[] = [
    {
      name: 'Kill',
      whileShown: () => userEvent.click(screen.getByTestId('terminal-kill-btn')),
      killed: true,
    },
    {
      name: 'the shell’s exit while shown',
      whileShown: async () => act(() => host.emit('pty:exit:7', { code: 0, signal: null })),
      killed: false,
    },
    {
      name: 'the shell’s exit while away',
      whileAway: () => act(() => host.emit('pty:exit:7', { code: 0, signal: null })),
      killed: false,
    },
    { name: 'a sign-out while away', whileAway: () => announceSignOut(), killed: true },
  ];
  it.each(endings)(
    'starts a new shell in a new widget on the next visit after $name',
    async ({ whileShown, whileAway, killed }) => {
      const first = await openView();
      await whileShown?.();
      first.unmount();
      whileAway?.();
      const ended = FakeWidget.created[0];

      await openView();
      expect(callsOf('pty_spawn')).toHaveLength(2);
      expect(callsOf('pty_kill').map((call) => call.args)).toEqual(
        killed ? [{ sessionId: 7 }] : [],
      );
      expect(ended?.disposed).toBe(true);
      expect(FakeWidget.created).toHaveLength(2);
      await waitFor(() => expect(host.subscriptions().sort()).toEqual(subscribedTo(8)));
    },
  );

  it('a sign-out while the view is shown ends the shell, and Restart starts another', async () => {
    await openView();
    act(() => announceSignOut());
    expect(callsOf('pty_kill').map((call) => call.args)).toEqual([{ sessionId: 7 }]);
    expect(title()).toHaveTextContent('/bin/bash — session ended');
    expect(lastWidget().disposed).toBe(true);
    await waitFor(() => expect(host.subscriptions()).toEqual([]));

    await userEvent.click(screen.getByTestId('terminal-restart-btn'));
    await waitFor(() => expect(title()).toHaveTextContent('— connected'));
    expect(callsOf('pty_spawn')).toHaveLength(2);
    expect(screen.getByTestId('terminal-container').querySelectorAll('.fake-widget')).toHaveLength(
      1,
    );
  });

  it('keeps for the next visit a shell whose start completes after the view has gone', async () => {
    let finishSpawn: (id: number) => void = () => undefined;
    host.setCommand('pty_spawn', () => new Promise<number>((resolve) => (finishSpawn = resolve)));
    const view = render(<TerminalView />);
    await waitFor(() => expect(callsOf('pty_spawn')).toHaveLength(1));
    view.unmount();
    finishSpawn(11);
    await waitFor(() => expect(host.subscriptions().sort()).toEqual(subscribedTo(11)));
    await waitFor(() => expect(callsOf('pty_ack')[0]?.args).toEqual({ sessionId: 11, bytes: 0 }));
    expect(callsOf('pty_kill')).toEqual([]);

    await openView();
    expect(callsOf('pty_spawn')).toHaveLength(1);
    act(() => lastWidget().type('x'));
    await waitFor(() =>
      expect(callsOf('pty_write')[0]?.args).toEqual({ sessionId: 11, data: 'x' }),
    );
  });

  it('ends at once a shell whose start completes after a sign-out', async () => {
    let finishSpawn: (id: number) => void = () => undefined;
    host.setCommand('pty_spawn', () => new Promise<number>((resolve) => (finishSpawn = resolve)));
    const view = render(<TerminalView />);
    await waitFor(() => expect(callsOf('pty_spawn')).toHaveLength(1));
    view.unmount();
    announceSignOut();
    finishSpawn(11);

    await waitFor(() =>
      expect(callsOf('pty_kill').map((call) => call.args)).toEqual([{ sessionId: 11 }]),
    );
    expect(host.subscriptions()).toEqual([]);
  });
});
