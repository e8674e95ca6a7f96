/** The part of the terminal widget that output is written to. */
export interface OutputSink {
  write(data: Uint8Array, parsed: () => void): void;
}

/**
 * The most output one write hands the widget. The widget parses a write
 * without a break and draws only between writes, so during a flood the size
 * of a write sets how much is parsed for each frame drawn. Where WebGL is
 * rendered in software, drawing a frame costs more than parsing a few
 * mebibytes; with the host's pieces written as they came, the widget drew
 * more than twice as many frames per megabyte. Two mebibytes take the widget
 * some 50 ms on a quiet machine, which keeps a flood drawn several times a
 * second and the page answering keys in between.
 */
export const LARGEST_WRITE = 2 * 1024 * 1024;

/**
 * Feeds a session's output to the widget one write at a time and says how
 * much it has shown. The widget's own callback paces it: while a write is
 * being parsed, what arrives waits here and goes in one write, up to
 * `largestWrite` bytes, once the widget has finished the previous one. The
 * widget never holds more than one write, so acknowledging after each write
 * tells the host what is really shown, and the host's window bounds what
 * waits here. Bytes keep their order: a character split between two pieces
 * reaches the widget as the same two halves, joined or in two writes, and its
 * decoder makes one character of them.
 */
export class OutputFeed {
  private readonly sink: OutputSink;
  private readonly shown: (bytes: number) => void;
  private readonly largestWrite: number;
  private waiting: Uint8Array[] = [];
  private writing = false;
  private stopped = false;
  /** Gathers several pieces into one write; reused, since the widget is done with it by its callback. */
  private gathering: Uint8Array | null = null;

  constructor(sink: OutputSink, shown: (bytes: number) => void, largestWrite = LARGEST_WRITE) {
    this.sink = sink;
    this.shown = shown;
    this.largestWrite = largestWrite;
  }

  /** A piece of output as the host sent it. */
  push(bytes: Uint8Array): void {
    if (this.stopped || bytes.length === 0) return;
    this.waiting.push(bytes);
    if (!this.writing) this.writeNext();
  }

  /** The session is over: nothing more is written or acknowledged. */
  stop(): void {
    this.stopped = true;
    this.waiting = [];
    this.gathering = null;
  }

  private writeNext(): void {
    if (this.stopped || this.waiting.length === 0) {
      this.writing = false;
      return;
    }
    this.writing = true;
    const data = this.takeWrite();
    this.sink.write(data, () => {
      if (this.stopped) return;
      this.shown(data.length);
      this.writeNext();
    });
  }

  /**
   * The next write: a lone piece as it is, or as many waiting pieces as fit
   * in `largestWrite` copied together. A piece larger than that goes alone.
   */
  private takeWrite(): Uint8Array {
    const first = this.waiting[0];
    if (first === undefined) return new Uint8Array(0);
    if (this.waiting.length === 1 || first.length >= this.largestWrite) {
      this.waiting.shift();
      return first;
    }
    this.gathering ??= new Uint8Array(this.largestWrite);
    let filled = 0;
    while (this.waiting.length > 0) {
      const piece = this.waiting[0];
      if (piece === undefined || filled + piece.length > this.largestWrite) break;
      this.gathering.set(piece, filled);
      filled += piece.length;
      this.waiting.shift();
    }
    return this.gathering.subarray(0, filled);
  }
}
