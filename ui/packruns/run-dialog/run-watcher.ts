import { errorText } from '../../foundation/error-text.ts';
import { getPackRun, isApiError, type PackRunRecord } from '../../foundation/service/index.ts';
import {
  streamPackRun,
  type RunErrorPayload,
  type RunOutputBatchPayload,
  type RunFinishedPayload,
  type RunOutputPayload,
} from '../../foundation/stream/stream-pack-run.ts';
import { isTerminalStatus } from '../run-status.ts';

export interface RunWatcherEvents {
  readonly onLine: (payload: RunOutputPayload) => void;
  /** Lines that came as one event of the batched form. */
  readonly onBatch: (payload: RunOutputBatchPayload) => void;
  readonly onStreamOpened: () => void;
  readonly onFinished: (payload: RunFinishedPayload) => void;
  /** An `error` event, or a stream that failed and could not be recovered. */
  readonly onFailed: (message: string) => void;
  readonly onRecord: (record: PackRunRecord) => void;
  /** The run goes on without a stream; the next attempt comes after a pause. */
  readonly onReconnecting: () => void;
}

export interface RunWatcherServices {
  readonly streamPackRun: typeof streamPackRun;
  readonly getPackRun: typeof getPackRun;
  readonly wait: (milliseconds: number) => Promise<void>;
}

const defaultServices: RunWatcherServices = {
  streamPackRun,
  getPackRun,
  wait: (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds)),
};

export const FIRST_RETRY_DELAY = 500;
export const LONGEST_RETRY_DELAY = 8000;

interface StreamOutcome {
  /** The stream brought at least one event: the service was up and serving it. */
  readonly delivered: boolean;
}

/** After a stream: stop, open it again at once, or open it again after a pause. */
type Step = 'done' | 'now' | 'retry';

type Refetch =
  | { readonly kind: 'record'; readonly record: PackRunRecord }
  | { readonly kind: 'failed'; readonly failure: unknown };

/**
 * Follows one run until it is over: reads its stream, reads the run's record
 * whenever the stream ends, and, while the run goes on, opens the stream
 * again with backoff, asking only for the lines after the last one it has.
 * The service ends a run's stream only once the run is over, but a dropped
 * connection or a cancel that the service finishes a moment later also ends
 * it, and a dialog left without a stream could neither show the outcome nor
 * be closed.
 */
export class RunWatcher {
  private stopped = false;
  private terminalSeen = false;
  private tailRequested = false;
  private current: AbortController | undefined;

  constructor(
    private readonly runId: string,
    private readonly lastSeq: () => number | undefined,
    private readonly events: RunWatcherEvents,
    private readonly services: RunWatcherServices = defaultServices,
  ) {}

  /** Resolves when the run is over, the watcher gives up, or it is stopped. */
  async watch(): Promise<void> {
    let delay = FIRST_RETRY_DELAY;
    while (!this.stopped) {
      const outcome = await this.readStream();
      if (this.stopped) return;
      // A stream the service accepts and closes at once brought nothing: the
      // pause grows, or such a service would be asked twice a second forever.
      if (outcome.delivered) delay = FIRST_RETRY_DELAY;
      const refetch = await this.refetch();
      if (this.stopped) return;
      const next = this.nextStep(refetch);
      if (next === 'done') return;
      if (next === 'retry') {
        await this.services.wait(delay);
        delay = Math.min(delay * 2, LONGEST_RETRY_DELAY);
      }
    }
  }

  /**
   * Ends the current stream so that the run's record is read at once; the
   * watcher then follows the run until the service reports it over.
   */
  interrupt(): void {
    this.current?.abort();
  }

  /** Stops for good: no further request and no further event. */
  stop(): void {
    this.stopped = true;
    this.current?.abort();
  }

  private async readStream(): Promise<StreamOutcome> {
    const controller = new AbortController();
    this.current = controller;
    let delivered = false;
    const deliver = (handler: () => void) => {
      delivered = true;
      this.deliver(handler);
    };
    try {
      await this.services.streamPackRun(
        this.runId,
        {
          onEvent: (payload) => deliver(() => this.events.onLine(payload)),
          onBatch: (payload) => deliver(() => this.events.onBatch(payload)),
          onFinished: (payload) => deliver(() => this.finished(payload)),
          onError: (payload: RunErrorPayload) =>
            deliver(() => this.events.onFailed(String(payload.message))),
        },
        controller.signal,
        {
          lastEventId: this.lastSeq(),
          batched: true,
          onOpen: () => this.deliver(() => this.events.onStreamOpened()),
        },
      );
    } catch {
      // Why the stream failed does not matter: the run's record, read next,
      // says whether the run goes on and whether the service is there.
    }
    return { delivered };
  }

  private finished(payload: RunFinishedPayload): void {
    if (isTerminalStatus(String(payload.status))) this.terminalSeen = true;
    this.events.onFinished(payload);
  }

  private async refetch(): Promise<Refetch> {
    try {
      const record = await this.services.getPackRun(this.runId);
      if (record === undefined) return { kind: 'failed', failure: new Error('Run not found') };
      return { kind: 'record', record };
    } catch (failure) {
      return { kind: 'failed', failure };
    }
  }

  /** Reports what the record says and decides whether to open the stream again. */
  private nextStep(refetch: Refetch): Step {
    if (refetch.kind === 'record') {
      this.events.onRecord(refetch.record);
      if (this.terminalSeen) return 'done';
      if (isTerminalStatus(String(refetch.record.status))) {
        // The run is over, but the stream broke off before its last event,
        // so lines may be missing: one more stream sends the rest at once.
        if (this.tailRequested) return 'done';
        this.tailRequested = true;
        return 'now';
      }
      this.events.onReconnecting();
      return 'retry';
    }
    if (this.terminalSeen) return 'done';
    // The service answered that this run is not there for this user (it is
    // gone, or no longer the user's to see): that is the last word.
    const refused =
      isApiError(refetch.failure) && refetch.failure.status >= 400 && refetch.failure.status < 500;
    if (refused) {
      this.events.onFailed(errorText(refetch.failure));
      return 'done';
    }
    // The service could not be reached, or failed on its side: it may be
    // restarting, and the run goes on without it, so keep trying.
    this.events.onReconnecting();
    return 'retry';
  }

  private deliver(handler: () => void): void {
    if (!this.stopped) handler();
  }
}
