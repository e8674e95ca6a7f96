import type { PackRunRecord } from '../../../foundation/service/index.ts';
import type { RunFinishedPayload } from '../../../foundation/stream/stream-pack-run.ts';
import type { LogModel } from '../log/log-model.ts';
import { RunFollower } from './run-follower.ts';
import type { PageToWorker, RunStreamEvent, WorkerToPage } from './run-stream-messages.ts';

export interface RunStreamEvents {
  readonly onStreamOpened: () => void;
  readonly onFinished: (payload: RunFinishedPayload) => void;
  /** An `error` event, or a stream that failed and could not be recovered. */
  readonly onFailed: (message: string) => void;
  readonly onRecord: (record: PackRunRecord) => void;
  /** The run goes on without a stream; the next attempt comes after a pause. */
  readonly onReconnecting: () => void;
  /** The run is over, or the follower gave up: nothing more will come. */
  readonly onEnded?: () => void;
}

/** The page's end of a link to the stream's worker. */
export interface WorkerLink {
  readonly send: (message: PageToWorker) => void;
  /** Ends the link; `release` are buffers whose memory should go with the worker. */
  readonly close: (release?: readonly ArrayBuffer[]) => void;
}

export type ConnectWorker = (receive: (message: WorkerToPage) => void) => WorkerLink;

/**
 * The follower on the page's own thread, for an engine without workers (the
 * unit tests' page among them). Messages still cross asynchronously, so the
 * page sees the same sequence as with a worker.
 */
export const connectInThisThread: ConnectWorker = (receive) => {
  let open = true;
  const follower = new RunFollower((message) => {
    queueMicrotask(() => {
      if (open) receive(message);
    });
  });
  return {
    send: (message) => queueMicrotask(() => follower.receive(message)),
    close: () => {
      open = false;
      follower.receive({ type: 'stop' });
    },
  };
};

export const connectRunStreamWorker: ConnectWorker = (receive) => {
  if (typeof Worker !== 'function') return connectInThisThread(receive);
  const worker = new Worker(new URL('./run-stream.worker.ts', import.meta.url), {
    type: 'module',
    name: 'run-stream',
  });
  worker.addEventListener('message', (event: MessageEvent<WorkerToPage>) => receive(event.data));
  return {
    send: (message) => worker.postMessage(message),
    close: (release = []) => {
      try {
        // The buffers leave the page's heap now; their memory is freed with
        // the message or the worker's heap, whichever the ending drops first.
        if (release.length > 0) worker.postMessage({ type: 'release' }, [...release]);
      } catch {
        // A buffer that cannot be moved is left to the page's collector.
      } finally {
        worker.terminate();
      }
    },
  };
};

// A page that is not shown draws no frames; its log and status still move on,
// more slowly, so that nothing piles up in the worker and a run that ends
// meanwhile is seen as over.
const LONGEST_WAIT_FOR_FRAME_MS = 250;

function nextFrame(callback: () => void): void {
  let called = false;
  const once = () => {
    if (called) return;
    called = true;
    callback();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(once);
  setTimeout(once, typeof requestAnimationFrame === 'function' ? LONGEST_WAIT_FOR_FRAME_MS : 16);
}

/**
 * The page's half of a run's live log. Each update from the worker is taken
 * in at the next animation frame, and only then is the worker told that the
 * page is ready for the next, so the page takes in at most one update per
 * frame and the worker gathers whatever comes meanwhile.
 */
export class RunStreamClient {
  private link: WorkerLink | undefined;
  private closed = false;

  constructor(
    private readonly model: LogModel,
    private readonly events: RunStreamEvents,
    private readonly connect: ConnectWorker = connectRunStreamWorker,
  ) {}

  /** Follows `runId` until it is over; a second call follows the new run instead. */
  watch(runId: string): void {
    if (this.closed) return;
    this.link ??= this.connect((message) => this.received(message));
    this.link.send({ type: 'watch', runId });
  }

  /** Ends the current stream so that the run's record is read at once. */
  interrupt(): void {
    this.link?.send({ type: 'interrupt' });
  }

  /**
   * Stops for good: the worker ends, and nothing more reaches the page.
   * `release` are buffers of a closed log, handed to the worker as it ends.
   */
  close(release?: readonly ArrayBuffer[]): void {
    this.closed = true;
    this.link?.send({ type: 'stop' });
    this.link?.close(release);
    this.link = undefined;
  }

  private received(message: WorkerToPage): void {
    nextFrame(() => {
      if (this.closed) return;
      if (message.lines !== undefined) this.model.appendBatch(message.lines);
      for (const event of message.events) this.dispatch(event);
      this.link?.send({ type: 'drawn' });
    });
  }

  private dispatch(event: RunStreamEvent): void {
    switch (event.type) {
      case 'stream-opened':
        this.events.onStreamOpened();
        return;
      case 'finished':
        this.events.onFinished(event.payload);
        return;
      case 'failed':
        this.events.onFailed(event.message);
        return;
      case 'record':
        this.events.onRecord(event.record);
        return;
      case 'reconnecting':
        this.events.onReconnecting();
        return;
      case 'ended':
        this.events.onEnded?.();
        return;
    }
  }
}
