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
const NON_ASCII = /[\u0080-\uffff]/;
const CARRIAGE_RETURN = 13;
const COLON = 58;
const SPACE = 32;

/**
 * The UTF-8 size of `text` between two positions. For valid input this is
 * the number of bytes the stream spent on it; an invalid byte, decoded as a
 * replacement character, counts as three.
 */
function utf8Length(text: string, from: number, to: number, ascii: boolean): number {
  if (ascii) return to - from;
  let bytes = to - from;
  for (let index = from; index < to; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) continue;
    // A character outside the basic plane is two units and four bytes.
    bytes += unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 1 : 2;
  }
  return bytes;
}

/** A value loses exactly one leading space, so further spaces are the sender's. */
function fieldValue(buffer: string, start: number, end: number): string {
  const from = start < end && buffer.charCodeAt(start) === SPACE ? start + 1 : start;
  return buffer.slice(from, end);
}

// Prefix tests by character code: in the web view's engine they cost a third
// of what `startsWith` does on this path. The character at a line's end is a
// line end, never a colon, so neither test can match past the line.
function isDataField(buffer: string, start: number): boolean {
  return (
    buffer.charCodeAt(start) === 100 && // d
    buffer.charCodeAt(start + 1) === 97 && // a
    buffer.charCodeAt(start + 2) === 116 && // t
    buffer.charCodeAt(start + 3) === 97 && // a
    buffer.charCodeAt(start + 4) === COLON
  );
}

function isEventField(buffer: string, start: number): boolean {
  return (
    buffer.charCodeAt(start) === 101 && // e
    buffer.charCodeAt(start + 1) === 118 && // v
    buffer.charCodeAt(start + 2) === 101 && // e
    buffer.charCodeAt(start + 3) === 110 && // n
    buffer.charCodeAt(start + 4) === 116 && // t
    buffer.charCodeAt(start + 5) === COLON
  );
}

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
  /** Size of the current block so far, up to the end of the text taken in. */
  private blockBytes = 0;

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
    const ascii = !NON_ASCII.test(text);
    // Without a line feed nothing is whole yet. Appending without scanning the
    // held text keeps a long line that arrives in many chunks linear in cost.
    if (text.indexOf('\n') < 0) {
      this.partialLine += text;
      this.countBytes(utf8Length(text, 0, text.length, ascii));
      return;
    }
    // The held text has no line feed and was counted when it arrived, so
    // every block end lies in the new text and is counted from there.
    const buffer = this.partialLine + text;
    let countedTo = this.partialLine.length;
    let lineStart = 0;
    for (;;) {
      const lineFeed = buffer.indexOf('\n', lineStart);
      if (lineFeed < 0) break;
      let lineEnd = lineFeed;
      if (lineEnd > lineStart && buffer.charCodeAt(lineEnd - 1) === CARRIAGE_RETURN) lineEnd -= 1;
      if (lineEnd === lineStart) {
        this.countBytes(utf8Length(buffer, countedTo, lineFeed + 1, ascii));
        countedTo = lineFeed + 1;
        this.blockBytes = 0;
        this.endBlock();
      } else if (buffer.charCodeAt(lineStart) !== COLON) {
        this.takeLine(buffer, lineStart, lineEnd);
      }
      lineStart = lineFeed + 1;
    }
    this.partialLine = buffer.slice(lineStart);
    this.countBytes(utf8Length(buffer, countedTo, buffer.length, ascii));
  }

  private countBytes(bytes: number): void {
    this.blockBytes += bytes;
    if (this.blockBytes > this.limitBytes) throw new EventBlockTooLargeError(this.limitBytes);
  }

  private takeLine(buffer: string, start: number, end: number): void {
    if (isDataField(buffer, start)) {
      this.addData(fieldValue(buffer, start + 5, end));
    } else if (isEventField(buffer, start)) {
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
