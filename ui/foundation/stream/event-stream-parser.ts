/** One event block, the unit the stream is cut into, may hold this many bytes. */
export const MAX_EVENT_BLOCK_BYTES = 16 * 1024 * 1024;

/**
 * The service sent more than the limit without ending an event block. Reading
 * stops instead of holding an ever-growing buffer for a stream that may never
 * send the blank line that would end it.
 */
export class EventBlockTooLargeError extends Error {
  override readonly name = 'EventBlockTooLargeError';
  readonly limitBytes: number;

  constructor(limitBytes: number) {
    super(`The run stream sent an event larger than ${formatLimit(limitBytes)}; reading stopped.`);
    this.limitBytes = limitBytes;
  }
}

function formatLimit(bytes: number): string {
  const mebibytes = bytes / (1024 * 1024);
  return Number.isInteger(mebibytes) ? `${mebibytes} MiB` : `${bytes} bytes`;
}

export type BlockListener = (eventName: string, data: string) => void;

const DECODE_SLICE_BYTES = 64 * 1024;
const LINE_FEED = 10;
const CARRIAGE_RETURN = 13;
const COLON = 58;
const SPACE = 32;

/**
 * Cuts a `text/event-stream` body into event blocks and hands each block that
 * carries data to the listener, as its event name and its joined data text.
 * Bytes go in as they arrive; a character split between two chunks is kept by
 * the streaming decoder until its remaining bytes arrive.
 */
export class EventStreamParser {
  private readonly decoder = new TextDecoder();
  private readonly listener: BlockListener;
  private readonly limitBytes: number;
  /** Text after the last line feed: the start of a line whose end has not arrived. */
  private partialLine = '';
  private eventName = 'message';
  private data: string | undefined;
  private receivedBytes = 0;
  private blockStartByte = 0;

  constructor(listener: BlockListener, limitBytes: number = MAX_EVENT_BLOCK_BYTES) {
    this.listener = listener;
    this.limitBytes = limitBytes;
  }

  push(chunk: Uint8Array): void {
    // Streaming decoders are far slower on one very large input than on the
    // same bytes in slices (in Node, 80 MiB took 1.2 s at once and 0.07 s in
    // 64 KiB slices), so a large chunk is taken a slice at a time.
    for (let offset = 0; offset < chunk.byteLength; offset += DECODE_SLICE_BYTES) {
      this.pushSlice(chunk.subarray(offset, offset + DECODE_SLICE_BYTES));
    }
  }

  private pushSlice(chunk: Uint8Array): void {
    const text = this.decoder.decode(chunk, { stream: true });
    const chunkStartByte = this.receivedBytes;
    this.receivedBytes += chunk.byteLength;
    // Without a line feed nothing is whole yet. Appending without scanning the
    // held text keeps a long line that arrives in many chunks linear in cost.
    if (text.indexOf('\n') < 0) {
      this.partialLine += text;
      this.checkLimit(this.receivedBytes);
      return;
    }
    const buffer = this.partialLine + text;
    // A line feed byte is never part of a multi-byte character, so the n-th
    // line feed of the text is the n-th line feed byte of the chunk: following
    // both gives each block's exact size in bytes without encoding anything.
    let byteCursor = 0;
    let lineStart = 0;
    for (;;) {
      const lineFeed = buffer.indexOf('\n', lineStart);
      if (lineFeed < 0) break;
      byteCursor = chunk.indexOf(LINE_FEED, byteCursor) + 1;
      let lineEnd = lineFeed;
      if (lineEnd > lineStart && buffer.charCodeAt(lineEnd - 1) === CARRIAGE_RETURN) lineEnd -= 1;
      if (lineEnd === lineStart) {
        const blockEndByte = chunkStartByte + byteCursor;
        this.checkLimit(blockEndByte);
        this.blockStartByte = blockEndByte;
        this.endBlock();
      } else {
        this.takeLine(buffer, lineStart, lineEnd);
      }
      lineStart = lineFeed + 1;
    }
    this.partialLine = buffer.slice(lineStart);
    this.checkLimit(this.receivedBytes);
  }

  private checkLimit(endByte: number): void {
    if (endByte - this.blockStartByte > this.limitBytes) {
      throw new EventBlockTooLargeError(this.limitBytes);
    }
  }

  private takeLine(buffer: string, start: number, end: number): void {
    const first = buffer.charCodeAt(start);
    if (first === COLON) return;
    // The character at `end` is a line end, never a colon, so these prefix
    // tests cannot reach past the line.
    if (buffer.startsWith('data:', start)) {
      this.addData(fieldValue(buffer, start + 5, end));
    } else if (buffer.startsWith('event:', start)) {
      this.eventName = fieldValue(buffer, start + 6, end);
    } else {
      let colon = start;
      while (colon < end && buffer.charCodeAt(colon) !== COLON) colon += 1;
      const name = buffer.slice(start, colon);
      const value = colon < end ? fieldValue(buffer, colon + 1, end) : '';
      if (name === 'data') this.addData(value);
      else if (name === 'event') this.eventName = value;
    }
  }

  private addData(value: string): void {
    this.data = this.data === undefined ? value : `${this.data}\n${value}`;
  }

  private endBlock(): void {
    const { eventName, data } = this;
    this.eventName = 'message';
    this.data = undefined;
    if (data !== undefined && data !== '') this.listener(eventName, data);
  }
}

/** A value loses exactly one leading space, so further spaces are the sender's. */
function fieldValue(buffer: string, start: number, end: number): string {
  const from = start < end && buffer.charCodeAt(start) === SPACE ? start + 1 : start;
  return buffer.slice(from, end);
}
