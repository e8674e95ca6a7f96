import { OVERFLOW_STREAM_INDEX, type LineBatch } from './run-stream-messages.ts';

const FIRST_BYTES = 64 * 1024;
const FIRST_LINES = 1024;
const LINE_BREAK = 10;
// A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair, two
// units, takes four).
const MOST_BYTES_PER_UNIT = 3;

/**
 * Collects lines into the compact form a batch crosses to the page in, and
 * gives the collected lines away as one batch. Stream names are numbered in
 * the order they are first seen, for the whole run, so a batch names only
 * the streams that are new.
 */
export class LineBatchBuilder {
  private readonly encoder = new TextEncoder();
  private bytes = new Uint8Array(FIRST_BYTES);
  private ends = new Uint32Array(FIRST_LINES);
  private streams = new Uint8Array(FIRST_LINES);
  private used = 0;
  private count = 0;
  private readonly streamIndexes = new Map<string, number>();
  private newStreamNames: string[] = [];
  private overflowStreams: [number, string][] = [];

  get pendingLines(): number {
    return this.count;
  }

  add(stream: string, text: string): void {
    this.reserve(text.length * MOST_BYTES_PER_UNIT + 1);
    const { written } = this.encoder.encodeInto(text, this.bytes.subarray(this.used));
    this.used += written;
    this.bytes[this.used] = LINE_BREAK;
    this.used += 1;
    const index = this.streamIndex(stream);
    if (index === OVERFLOW_STREAM_INDEX) this.overflowStreams.push([this.count, stream]);
    this.ends[this.count] = this.used;
    this.streams[this.count] = index;
    this.count += 1;
  }

  /** The lines added since the last call, or none; the builder starts afresh. */
  take(): LineBatch | undefined {
    if (this.count === 0) return undefined;
    const batch: LineBatch = {
      bytes: this.bytes.slice(0, this.used).buffer,
      ends: this.ends.slice(0, this.count).buffer,
      streams: this.streams.slice(0, this.count).buffer,
      count: this.count,
      newStreamNames: this.newStreamNames,
      overflowStreams: this.overflowStreams,
    };
    this.used = 0;
    this.count = 0;
    this.newStreamNames = [];
    this.overflowStreams = [];
    return batch;
  }

  private streamIndex(stream: string): number {
    const known = this.streamIndexes.get(stream);
    if (known !== undefined) return known;
    if (this.streamIndexes.size === OVERFLOW_STREAM_INDEX) return OVERFLOW_STREAM_INDEX;
    const index = this.streamIndexes.size;
    this.streamIndexes.set(stream, index);
    this.newStreamNames.push(stream);
    return index;
  }

  private reserve(bytes: number): void {
    if (this.count === this.ends.length) {
      this.ends = grown(this.ends, this.ends.length * 2);
      this.streams = grown(this.streams, this.streams.length * 2);
    }
    const needed = this.used + bytes;
    if (needed <= this.bytes.length) return;
    let length = this.bytes.length * 2;
    while (length < needed) length *= 2;
    this.bytes = grown(this.bytes, length);
  }
}

function grown<T extends Uint8Array | Uint32Array>(array: T, length: number): T {
  const larger = new (array.constructor as new (length: number) => T)(length);
  larger.set(array);
  return larger;
}
