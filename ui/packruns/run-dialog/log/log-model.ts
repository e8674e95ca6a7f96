import { OVERFLOW_STREAM_INDEX, type LineBatch } from '../stream/run-stream-messages.ts';

type Listener = () => void;

// Lines are kept as the UTF-8 bytes they came in, each followed by a line
// break, in chunks of about this size: small batches are copied into the
// open chunk, and a batch at least half this size is kept as it came.
const CHUNK_BYTES = 1024 * 1024;
const FIRST_LINES = 1024;
const LINE_BREAK_BYTES = 1;

/**
 * Every line of one run's log, in arrival order, kept compact enough for a
 * million lines: the texts as UTF-8 bytes in chunks, one offset and one
 * stream index per line. Text is decoded only for the lines drawn, and the
 * chunks are already the log's text for export. Listeners hear of each
 * batch as soon as it is taken in, which is once per frame at most.
 */
export class LogModel {
  private chunks: Uint8Array<ArrayBuffer>[] = [];
  /** The index of the first line of each chunk, ascending. */
  private chunkFirstLines: number[] = [];
  private openChunk: Uint8Array<ArrayBuffer> | undefined;
  private openChunkUsed = 0;
  /** Where each line starts within its chunk. */
  private starts = new Uint32Array(FIRST_LINES);
  private streams = new Uint8Array(FIRST_LINES);
  private streamNames: string[] = [];
  private overflowStreams = new Map<number, string>();
  private readonly listeners = new Set<Listener>();
  private readonly decoder = new TextDecoder();
  private lineCount = 0;
  private totalBytes = 0;

  get length(): number {
    return this.lineCount;
  }

  /** The log's size as text, in bytes. */
  get byteLength(): number {
    return this.totalBytes;
  }

  appendBatch(batch: LineBatch): void {
    if (batch.count === 0) return;
    this.streamNames.push(...batch.newStreamNames);
    const first = this.lineCount;
    this.reserveLines(first + batch.count);
    const { chunk, offset } = this.place(new Uint8Array(batch.bytes));
    const ends = new Uint32Array(batch.ends);
    let start = offset;
    for (let line = 0; line < batch.count; line += 1) {
      this.starts[first + line] = start;
      start = offset + (ends[line] ?? 0);
    }
    this.streams.set(new Uint8Array(batch.streams), first);
    for (const [line, name] of batch.overflowStreams) this.overflowStreams.set(first + line, name);
    this.recordChunkStart(chunk, first);
    this.lineCount += batch.count;
    this.totalBytes += batch.bytes.byteLength;
    for (const listener of this.listeners) listener();
  }

  /**
   * Empties the log and gives away the buffers that held it, each once, for
   * the caller to transfer out of the page: the page's collector frees a
   * buffer only at its next collection, which an idle page may not make for
   * minutes, while a transferred buffer's memory goes with its receiver.
   */
  release(): ArrayBuffer[] {
    const buffers = new Set<ArrayBuffer>([this.starts.buffer, this.streams.buffer]);
    for (const chunk of this.chunks) buffers.add(chunk.buffer);
    this.chunks = [];
    this.chunkFirstLines = [];
    this.openChunk = undefined;
    this.openChunkUsed = 0;
    this.starts = new Uint32Array(FIRST_LINES);
    this.streams = new Uint8Array(FIRST_LINES);
    this.streamNames = [];
    this.overflowStreams = new Map();
    this.lineCount = 0;
    this.totalBytes = 0;
    for (const listener of this.listeners) listener();
    return [...buffers];
  }

  text(index: number): string {
    const bytes = this.lineBytes(index);
    return bytes === undefined ? '' : this.decoder.decode(bytes);
  }

  /** The line's size in bytes: at least its number of characters, exactly so for ASCII. */
  textBytes(index: number): number {
    // Within a chunk a line ends where the next begins; only the last line
    // of a chunk needs the chunk itself.
    const start = this.starts[index] ?? 0;
    const next = index + 1 < this.lineCount ? (this.starts[index + 1] ?? 0) : 0;
    if (next > start) return next - start - LINE_BREAK_BYTES;
    return this.lineBytes(index)?.length ?? 0;
  }

  stream(index: number): string {
    const streamIndex = this.streams[index] ?? 0;
    if (streamIndex === OVERFLOW_STREAM_INDEX) return this.overflowStreams.get(index) ?? '';
    return this.streamNames[streamIndex] ?? '';
  }

  /** The whole log as text, one line each, error output included, without a copy into one string. */
  toBlob(): Blob {
    return new Blob(this.chunks, { type: 'text/plain' });
  }

  /** How many chunks the bytes are kept in. */
  get chunkCount(): number {
    return this.chunks.length;
  }

  /** One chunk's bytes and the index of its first line, for scanning the log without decoding it. */
  chunk(index: number): { readonly bytes: Uint8Array; readonly firstLine: number } | undefined {
    const bytes = this.chunks[index];
    if (bytes === undefined) return undefined;
    return { bytes, firstLine: this.chunkFirstLines[index] ?? 0 };
  }

  /** The chunk that holds line `index`, and where the line starts in it. */
  lineLocation(index: number): { readonly chunk: number; readonly start: number } | undefined {
    if (index < 0 || index >= this.lineCount) return undefined;
    return { chunk: this.chunkOf(index), start: this.starts[index] ?? 0 };
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private lineBytes(index: number): Uint8Array | undefined {
    if (index < 0 || index >= this.lineCount) return undefined;
    const chunkIndex = this.chunkOf(index);
    const chunk = this.chunks[chunkIndex];
    if (chunk === undefined) return undefined;
    const start = this.starts[index] ?? 0;
    const nextFirst = this.chunkFirstLines[chunkIndex + 1] ?? this.lineCount;
    const end = index + 1 < nextFirst ? (this.starts[index + 1] ?? 0) : chunk.length;
    return chunk.subarray(start, end - LINE_BREAK_BYTES);
  }

  /** The chunk holding line `index`: the last chunk whose first line is not after it. */
  private chunkOf(index: number): number {
    let low = 0;
    let high = this.chunkFirstLines.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if ((this.chunkFirstLines[middle] ?? 0) <= index) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  /** Keeps `bytes` in a chunk; says which, and where in it they start. */
  private place(bytes: Uint8Array<ArrayBuffer>): { chunk: number; offset: number } {
    if (bytes.length >= CHUNK_BYTES / 2) {
      this.openChunk = undefined;
      this.chunks.push(bytes);
      return { chunk: this.chunks.length - 1, offset: 0 };
    }
    if (this.openChunk === undefined || this.openChunkUsed + bytes.length > this.openChunk.length) {
      this.openChunk = new Uint8Array(CHUNK_BYTES);
      this.openChunkUsed = 0;
      this.chunks.push(this.openChunk.subarray(0, 0));
    }
    const offset = this.openChunkUsed;
    this.openChunk.set(bytes, offset);
    this.openChunkUsed += bytes.length;
    this.chunks[this.chunks.length - 1] = this.openChunk.subarray(0, this.openChunkUsed);
    return { chunk: this.chunks.length - 1, offset };
  }

  private recordChunkStart(chunk: number, firstLine: number): void {
    if (chunk === this.chunkFirstLines.length) this.chunkFirstLines.push(firstLine);
  }

  private reserveLines(count: number): void {
    if (count <= this.starts.length) return;
    let length = this.starts.length * 2;
    while (length < count) length *= 2;
    const starts = new Uint32Array(length);
    starts.set(this.starts);
    this.starts = starts;
    const streams = new Uint8Array(length);
    streams.set(this.streams.subarray(0, this.lineCount));
    this.streams = streams;
  }
}
