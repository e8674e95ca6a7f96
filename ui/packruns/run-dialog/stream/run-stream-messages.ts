import type { PackRunRecord } from '../../../foundation/service/index.ts';
import type { RunFinishedPayload } from '../../../foundation/stream/stream-pack-run.ts';

/**
 * Lines as they cross from the stream's worker to the page: every line's
 * UTF-8 text followed by a line break, back to back, so that the bytes are
 * the log's own text and the page can keep them as they come. All three
 * buffers are transferred, never copied.
 */
export interface LineBatch {
  readonly bytes: ArrayBuffer;
  /** Where each line ends in `bytes`, just past its line break (Uint32Array). */
  readonly ends: ArrayBuffer;
  /** Each line's stream as an index into the names announced so far (Uint8Array). */
  readonly streams: ArrayBuffer;
  readonly count: number;
  /** Stream names first seen in this batch; they take the next indexes in order. */
  readonly newStreamNames: readonly string[];
  /** Lines whose stream took the overflow index, with their names (line within the batch). */
  readonly overflowStreams: readonly (readonly [number, string])[];
}

/** Stream index of a line whose name did not fit the table of 255 names. */
export const OVERFLOW_STREAM_INDEX = 255;

/** What the run's follower reports besides lines, in the order it happened. */
export type RunStreamEvent =
  | { readonly type: 'stream-opened' }
  | { readonly type: 'finished'; readonly payload: RunFinishedPayload }
  | { readonly type: 'failed'; readonly message: string }
  | { readonly type: 'record'; readonly record: PackRunRecord }
  | { readonly type: 'reconnecting' }
  | { readonly type: 'ended' };

/** The page's requests to the worker. */
export type PageToWorker =
  | { readonly type: 'watch'; readonly runId: string }
  | { readonly type: 'interrupt' }
  | { readonly type: 'stop' }
  /** The page has drawn the last update: the next one may come. */
  | { readonly type: 'drawn' }
  /**
   * The closed log's buffers, transferred so that their memory goes with the
   * worker, which ends next; the worker does nothing with them.
   */
  | { readonly type: 'release' };

/**
 * One update for one frame: lines first, then the events that came with or
 * after them. At most one is in flight; the next waits for `drawn`.
 */
export interface WorkerToPage {
  readonly type: 'update';
  readonly lines: LineBatch | undefined;
  readonly events: readonly RunStreamEvent[];
}
