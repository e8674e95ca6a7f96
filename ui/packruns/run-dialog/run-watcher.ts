import { getPackRun, isApiError, type PackRunRecord } from '../../foundation/service/index.ts';
import {
  streamPackRun,
  type RunErrorPayload,
  type RunFinishedPayload,
  type RunOutputPayload,
} from '../../foundation/stream/stream-pack-run.ts';
import { isTerminalStatus } from '../run-status.ts';
import { failureText } from './run-text.ts';

export interface RunWatcherEvents {
  readonly onLine: (payload: RunOutputPayload) => void;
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
  readonly opened: boolean;
  /** Why reading failed; none when the stream ended or was ended on purpose. */
  readonly failure: { readonly failure: unknown } | undefined;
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
      if (outcome.opened) delay = FIRST_RETRY_DELAY;
      const refetch = await this.refetch();
      if (this.stopped) return;
      const next = this.nextStep(refetch, outcome.failure);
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
    let opened = false;
    try {
      await this.services.streamPackRun(
        this.runId,
        {
          onEvent: (payload) => this.deliver(() => this.events.onLine(payload)),
          onFinished: (payload) => this.deliver(() => this.finished(payload)),
          onError: (payload: RunErrorPayload) =>
            this.deliver(() => this.events.onFailed(String(payload.message))),
        },
        controller.signal,
        {
          lastEventId: this.lastSeq(),
          onOpen: () => {
            opened = true;
            this.deliver(() => this.events.onStreamOpened());
          },
        },
      );
      return { opened, failure: undefined };
    } catch (failure) {
      return { opened, failure: controller.signal.aborted ? undefined : { failure } };
    }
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
  private nextStep(refetch: Refetch, streamFailure: { failure: unknown } | undefined): Step {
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
    // Neither the stream nor the record could be read: say why, so that the
    // dialog can be closed, and keep trying unless the service has refused
    // this run outright (it is gone, or no longer the user's to see).
    this.events.onFailed(failureText(streamFailure?.failure ?? refetch.failure));
    const refused =
      isApiError(refetch.failure) && refetch.failure.status >= 400 && refetch.failure.status < 500;
    return refused ? 'done' : 'retry';
  }

  private deliver(handler: () => void): void {
    if (!this.stopped) handler();
  }
}
