import type { RunOutputBatchPayload } from '../../../foundation/stream/stream-pack-run.ts';
import { SeqSet } from '../log/seq-set.ts';
import { RunWatcher, type RunWatcherServices } from '../run-watcher.ts';
import { LineBatchBuilder } from './line-batch-builder.ts';
import type {
  LineBatch,
  PageToWorker,
  RunStreamEvent,
  WorkerToPage,
} from './run-stream-messages.ts';

// The page takes in an update within one frame: a few microseconds a line,
// so an update holds at most this many lines and the rest wait their turn.
// At sixty frames a second that still draws a million lines a second.
export const MOST_LINES_PER_UPDATE = 16_384;

export type PostToPage = (message: WorkerToPage, transfer: Transferable[]) => void;

/**
 * The worker's half of a run's live log: it follows the run (stream, record,
 * recovery), drops any line whose seq it has seen, and hands the page what
 * came since the last update, one update per frame the page draws. Lines
 * that arrive while the page is still drawing wait here, in compact form, so
 * a fast run costs the page one message per frame however many lines it
 * prints.
 */
export class RunFollower {
  private readonly seen = new SeqSet();
  private readonly lines = new LineBatchBuilder();
  /** Full updates' lines, oldest first, waiting for the page to draw. */
  private readonly sealed: LineBatch[] = [];
  private events: RunStreamEvent[] = [];
  private highestSeq: number | undefined;
  private pageIsDrawing = false;
  private stopped = false;
  private watcher: RunWatcher | undefined;

  constructor(
    private readonly post: PostToPage,
    private readonly services?: RunWatcherServices,
  ) {}

  receive(message: PageToWorker): void {
    switch (message.type) {
      case 'watch':
        this.watch(message.runId);
        return;
      case 'interrupt':
        this.watcher?.interrupt();
        return;
      case 'stop':
        // Final: whatever was gathered stays here, and nothing more is sent.
        this.stopped = true;
        this.watcher?.stop();
        this.watcher = undefined;
        return;
      case 'drawn':
        this.pageIsDrawing = false;
        this.flush();
        return;
      case 'release':
        return;
    }
  }

  private watch(runId: string): void {
    if (this.stopped) return;
    this.watcher?.stop();
    const watcher = new RunWatcher(
      runId,
      () => this.highestSeq,
      {
        onLine: (payload) => {
          this.line(payload.seq, String(payload.stream), String(payload.line));
          this.schedule();
        },
        onBatch: (payload) => this.batch(payload),
        onStreamOpened: () => this.event({ type: 'stream-opened' }),
        onFinished: (payload) => this.event({ type: 'finished', payload }),
        onFailed: (message) => this.event({ type: 'failed', message }),
        onRecord: (record) => this.event({ type: 'record', record }),
        onReconnecting: () => this.event({ type: 'reconnecting' }),
      },
      this.services,
    );
    this.watcher = watcher;
    void watcher.watch().finally(() => {
      if (this.watcher === watcher) this.event({ type: 'ended' });
    });
  }

  // The payload is the service's JSON, taken as it came: a batch that is not
  // shaped as one is dropped whole, as a malformed line event would be.
  private batch(payload: RunOutputBatchPayload): void {
    const { seq, lines, stderr } = payload;
    if (typeof seq !== 'number' || !Array.isArray(lines) || !Array.isArray(stderr)) return;
    // The error lines' places come in increasing order, so one pass finds them.
    let nextError = 0;
    for (let index = 0; index < lines.length; index += 1) {
      const isError = stderr[nextError] === index;
      if (isError) nextError += 1;
      this.line(seq + index, isError ? 'stderr' : 'stdout', String(lines[index]));
    }
    this.schedule();
  }

  private line(seq: number, stream: string, text: string): void {
    // A stream opened again after a cut may repeat lines; the page never sees them twice.
    if (!this.seen.add(seq)) return;
    if (Number.isFinite(seq) && (this.highestSeq === undefined || seq > this.highestSeq)) {
      this.highestSeq = seq;
    }
    this.lines.add(stream, text);
    if (this.lines.pendingLines >= MOST_LINES_PER_UPDATE) {
      const full = this.lines.take();
      if (full !== undefined) this.sealed.push(full);
    }
  }

  private event(event: RunStreamEvent): void {
    this.events.push(event);
    this.schedule();
  }

  // Lines come in bursts from one chunk of the stream: gathering them until
  // the current task ends sends one update for the burst, not one per line.
  private flushScheduled = false;

  private schedule(): void {
    if (this.flushScheduled || this.pageIsDrawing) return;
    this.flushScheduled = true;
    queueMicrotask(() => {
      this.flushScheduled = false;
      this.flush();
    });
  }

  private flush(): void {
    if (this.pageIsDrawing || this.stopped) return;
    const lines = this.sealed.shift() ?? this.lines.take();
    // Events ride with the last lines that came before them.
    const caughtUp = this.sealed.length === 0 && this.lines.pendingLines === 0;
    const events = caughtUp ? this.events : [];
    if (caughtUp) this.events = [];
    if (lines === undefined && events.length === 0) return;
    this.pageIsDrawing = true;
    const transfer = lines === undefined ? [] : [lines.bytes, lines.ends, lines.streams];
    this.post({ type: 'update', lines, events }, transfer);
  }
}
