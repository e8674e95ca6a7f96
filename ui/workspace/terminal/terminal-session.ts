import type { FitAddon } from '@xterm/addon-fit';
import type { IDisposable, Terminal } from '@xterm/xterm';

import { errorText } from '../../foundation/error-text.ts';
import { openExternal } from '../../foundation/host/host-bridge.ts';
import { firstInputPiece, inputWasFull } from './input-pieces.ts';
import { OneCallAtATime } from './one-call-at-a-time.ts';
import { OutputFeed } from './output-feed.ts';
import {
  acknowledgePty,
  killPty,
  listenPtyExit,
  listenPtyOutput,
  resizePty,
  spawnPty,
  writePty,
  type PtyLaunch,
  type PtySize,
  type SessionId,
} from './pty-commands.ts';
import { drawWithBestRenderer, type TerminalRenderer } from './renderer.ts';
import { offerScreenText, withdrawScreenText } from './screen-text.ts';
import { loadTerminalModules, loadWebglAddon } from './terminal-modules.ts';

export type TerminalStatus = 'idle' | 'connecting' | 'connected' | 'dead';

export interface TerminalState {
  status: TerminalStatus;
  error: string | null;
}

/** What the view was asked to run; read afresh at each start. */
export interface TerminalLaunch extends PtyLaunch {
  onSessionStart?: (sessionId: SessionId) => void;
  onSessionEnd?: (sessionId: SessionId) => void;
}

export const WIDGET_OPTIONS = {
  fontFamily: "'JetBrains Mono', 'Cascadia Code', 'Fira Code', monospace",
  fontSize: 13,
  theme: { background: '#0d0f14', foreground: '#e8e3d8', cursor: '#e8e3d8' },
  convertEol: true,
  cursorBlink: true,
} as const;

/** How long a write that found the terminal's input full waits before it goes again. */
const INPUT_RETRY_MS = 20;

function ignore(): void {
  // pty_kill and pty_ack failures change nothing the user sees.
}

/**
 * The terminal's session: the widget, the host's pseudo-terminal behind it,
 * and the wiring between them. It runs the start and end sequences and
 * outlives the view: the widget lives in an element of its own that a view
 * takes in while it is shown and gives back when it goes, and meanwhile the
 * output goes on being written and acknowledged, so the shell never waits
 * for a view and its screen is whole when one comes back.
 */
export class TerminalSession {
  private readonly launch: () => TerminalLaunch;
  private readonly onChange: (state: TerminalState) => void;
  private state: TerminalState = { status: 'idle', error: null };
  /** The element the widget is opened in, moved from view to view. */
  private readonly home: HTMLElement;
  /** The view's element that holds `home` while a view is shown. */
  private container: HTMLElement | null = null;
  /** Where `home` waits, hidden, while no view is shown. */
  private parking: HTMLElement | null = null;
  private renderer: TerminalRenderer | null = null;
  private widget: Terminal | null = null;
  private fit: FitAddon | null = null;
  private widgetWiring: IDisposable[] = [];
  private sizeWatch: ResizeObserver | null = null;
  private sessionId: SessionId | null = null;
  private unsubscribe: (() => Promise<void>) | null = null;
  private reportedSize = '';
  // A large paste goes in pieces, one write each, and a piece that finds the
  // terminal's input still full of earlier ones goes again once the process
  // has read some: the whole paste arrives, in order.
  private readonly input = new OneCallAtATime<string>(
    writePty,
    (queued, next) => queued + next,
    () => this.sessionId,
    { split: (data) => firstInputPiece(data), retry: inputWasFull, retryDelayMs: INPUT_RETRY_MS },
  );
  private readonly sizes = new OneCallAtATime<PtySize>(
    resizePty,
    (_queued, next) => next,
    () => this.sessionId,
  );
  /** Counts starts and closes: a start that is overtaken stops at its next step. */
  private generation = 0;

  constructor(
    launch: () => TerminalLaunch,
    onChange: (state: TerminalState) => void,
    page: Document = document,
  ) {
    this.launch = launch;
    this.onChange = onChange;
    this.home = page.createElement('div');
    this.home.className = 'terminal-home';
  }

  /** Where the session is: starting, connected, or over. */
  get current(): TerminalState {
    return this.state;
  }

  /**
   * Shows the widget in a view's container, fitted to it, and follows the
   * container's size. Output that came while no view was shown is already in
   * the widget's buffer.
   */
  attach(container: HTMLElement): void {
    if (this.container === container) return;
    this.detach();
    this.container = container;
    container.append(this.home);
    this.parking?.remove();
    this.showRenderer();
    if (this.widget === null) return;
    offerScreenText(container, this.widget);
    this.watchSize(container);
    this.redrawOnceShown(this.widget);
    this.widget.focus();
  }

  /**
   * The view goes: the widget leaves its container for a hidden place of the
   * same size in the page, keeps the session's size, and the output goes on
   * flowing into it. Staying in the page, where the widget counts as in
   * view, keeps it from pausing its drawing: it resumes a paused drawing only
   * when the page reports it back in view, which a quick return could miss,
   * leaving the screen blank.
   */
  detach(): void {
    const container = this.container;
    this.container = null;
    this.sizeWatch?.disconnect();
    this.sizeWatch = null;
    if (container === null) return;
    withdrawScreenText(container);
    if (this.widget === null) {
      this.home.remove();
      return;
    }
    const parking = this.parking ?? this.home.ownerDocument.createElement('div');
    parking.className = 'terminal-parking';
    parking.style.width = `${container.clientWidth}px`;
    parking.style.height = `${container.clientHeight}px`;
    this.home.ownerDocument.body.append(parking);
    parking.append(this.home);
    this.parking = parking;
  }

  /** The session is over: nothing of it stays in the page. */
  private leavePage(): void {
    this.home.remove();
    this.parking?.remove();
    this.parking = null;
  }

  /** The start sequence: the widget, then the session, its output, input and size. */
  async start(): Promise<void> {
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    this.setState({ status: 'connecting', error: null });
    let spawned: SessionId | null = null;
    let subscription: (() => Promise<void>) | null = null;
    try {
      const modules = await loadTerminalModules();
      if (!current()) return;
      this.disposeWidget();
      const widget = new modules.Terminal({
        ...WIDGET_OPTIONS,
        theme: { ...WIDGET_OPTIONS.theme },
      });
      const fit = new modules.FitAddon();
      widget.loadAddon(fit);
      // Links open in the system browser, never in the app's own window.
      widget.loadAddon(
        new modules.WebLinksAddon((_event, uri) => {
          openExternal(uri).catch((error: unknown) => console.warn('open link failed:', error));
        }),
      );
      widget.open(this.home);
      fit.fit();
      // The session starts meanwhile; the widget draws with the DOM renderer
      // until the WebGL one has loaded. Which one draws is on the container.
      void drawWithBestRenderer(widget, this.home.ownerDocument, loadWebglAddon, (renderer) => {
        if (this.widget !== widget) return;
        this.renderer = renderer;
        this.showRenderer();
      });
      this.widget = widget;
      this.fit = fit;
      this.widgetWiring = [widget.onData((data) => this.sendInput(data))];
      if (this.container !== null) offerScreenText(this.container, widget);

      const launch = this.launch();
      const { onSessionStart } = launch;
      spawned = await spawnPty(launch);
      if (!current()) {
        // The session was closed or restarted while the host was starting it.
        killPty(spawned).catch(ignore);
        return;
      }
      subscription = await this.subscribe(spawned, widget);
      if (!current()) {
        void subscription();
        killPty(spawned).catch(ignore);
        return;
      }
      this.sessionId = spawned;
      this.unsubscribe = subscription;
      this.reportedSize = '';
      onSessionStart?.(spawned);
      // The host holds the session's output back until the page listens.
      acknowledgePty(spawned, 0).catch(ignore);
      if (this.container !== null) this.watchSize(this.container);
      this.setState({ status: 'connected', error: null });
    } catch (error) {
      if (!current()) return;
      if (subscription !== null) void subscription();
      if (spawned !== null && this.sessionId === null) {
        killPty(spawned).catch(ignore);
      }
      this.setState({ status: 'dead', error: errorText(error) });
    }
  }

  /** Types text into the session as if the user had typed it. */
  type(text: string): void {
    this.sendInput(text);
  }

  /** The end sequence, run by "Kill", by "Restart" and by `close`. */
  end(): void {
    const sessionId = this.sessionId;
    if (sessionId !== null) {
      killPty(sessionId).catch(ignore);
      this.launch().onSessionEnd?.(sessionId);
      this.sessionId = null;
    }
    this.dropSubscription();
    this.setState({ status: 'dead', error: this.state.error });
  }

  async restart(): Promise<void> {
    this.end();
    await this.start();
  }

  /** The session is over for good: it ends, and the widget goes with it. */
  close(): void {
    this.generation++;
    this.end();
    this.detach();
    this.leavePage();
    this.disposeWidget();
  }

  private async subscribe(sessionId: SessionId, widget: Terminal): Promise<() => Promise<void>> {
    // Each write is acknowledged once the widget has parsed it: the host
    // stops reading a session whose output is too far ahead of the widget,
    // so a flood never piles up in memory.
    const feed = new OutputFeed(widget, (bytes) => {
      acknowledgePty(sessionId, bytes).catch(ignore);
    });
    let stopData: () => Promise<void>;
    try {
      stopData = await listenPtyOutput(sessionId, (bytes) => feed.push(bytes));
    } catch (error) {
      feed.stop();
      throw error;
    }
    let stopExit: () => Promise<void>;
    try {
      stopExit = await listenPtyExit(sessionId, () => this.endedByItself(sessionId));
    } catch (error) {
      feed.stop();
      void stopData();
      throw error;
    }
    // Output already received is still written after the session ends, so
    // that what a process printed just before it exited is shown.
    return async () => {
      await Promise.all([stopData(), stopExit()]);
    };
  }

  /**
   * The process ended on its own (the shell's `exit`): the session is over,
   * so Kill has nothing left to do and typing sends nothing.
   */
  private endedByItself(sessionId: SessionId): void {
    if (this.sessionId !== sessionId) return;
    this.sessionId = null;
    this.dropSubscription();
    this.setState({ status: 'dead', error: this.state.error });
  }

  private sendInput(data: string): void {
    const sessionId = this.sessionId;
    if (sessionId === null) return;
    this.input.push(sessionId, data);
  }

  private watchSize(container: HTMLElement): void {
    this.sizeWatch?.disconnect();
    this.fitAndReport();
    this.sizeWatch = new ResizeObserver(() => this.fitAndReport());
    this.sizeWatch.observe(container);
  }

  private fitAndReport(): void {
    const widget = this.widget;
    if (widget === null || this.fit === null) return;
    this.fit.fit();
    const sessionId = this.sessionId;
    const size = `${widget.rows}x${widget.cols}`;
    if (sessionId === null || size === this.reportedSize) return;
    this.reportedSize = size;
    this.sizes.push(sessionId, { rows: widget.rows, cols: widget.cols });
  }

  private dropSubscription(): void {
    const unsubscribe = this.unsubscribe;
    this.unsubscribe = null;
    if (unsubscribe !== null) {
      unsubscribe().catch((error: unknown) => console.warn('terminal unsubscribe failed:', error));
    }
  }

  /**
   * Draws every row again once the moved widget is in the page. A canvas taken
   * out of the page and put back within a frame or two shows nothing, and the
   * widget, which saw no change in its visibility, would redraw only the rows
   * that change next; asked before the page has laid it out, the redraw could
   * also be held back as if the widget were still hidden.
   */
  private redrawOnceShown(widget: Terminal): void {
    const page = this.home.ownerDocument.defaultView;
    const redraw = () => {
      if (this.widget === widget && this.container !== null) widget.refresh(0, widget.rows - 1);
    };
    if (page === null) return redraw();
    page.requestAnimationFrame(() => page.requestAnimationFrame(redraw));
  }

  /** Says on the shown container which renderer draws, for whoever measures it. */
  private showRenderer(): void {
    if (this.container !== null && this.renderer !== null) {
      this.container.dataset.renderer = this.renderer;
    }
  }

  private disposeWidget(): void {
    this.sizeWatch?.disconnect();
    this.sizeWatch = null;
    if (this.container !== null) withdrawScreenText(this.container);
    this.renderer = null;
    for (const wiring of this.widgetWiring) wiring.dispose();
    this.widgetWiring = [];
    this.widget?.dispose();
    this.widget = null;
    this.fit = null;
  }

  private setState(state: TerminalState): void {
    this.state = state;
    this.onChange(state);
  }
}
