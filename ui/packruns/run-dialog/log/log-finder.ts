import type { LogModel } from './log-model.ts';

// One turn scans for this long at most, then lets the page draw: a million
// lines take a few turns, and the window never stalls on them.
const TURN_MS = 12;
const FIRST_CAPACITY = 1024;
// Bytes scanned between two looks at the clock: small enough that a turn
// ends near its time even while the scan's code is still being compiled.
const SCAN_BYTES = 256 * 1024;
const LINE_BREAK_BYTES = 1;

function nextTurn(callback: () => void): void {
  setTimeout(callback, 0);
}

/** ASCII letters fold to lower case; every other byte stands for itself. */
const FOLDED = new Uint8Array(256).map((_, byte) => (byte >= 65 && byte <= 90 ? byte + 32 : byte));

export interface FindState {
  readonly query: string;
  /** Matches found so far, in log order. */
  readonly total: number;
  /** The match shown, counted from 0; none before the first move. */
  readonly current: number | undefined;
  /** The whole log as it stands has been searched. */
  readonly complete: boolean;
}

/**
 * Finds every occurrence of a text in the whole log, lines that arrive while
 * it is open included, by scanning the log's bytes where they are kept: no
 * line is decoded. Letters match without regard to case for ASCII; other
 * characters match as they are. Each match is kept as its line and its
 * place among that line's matches.
 */
export class LogFinder {
  private query = '';
  private needle = new Uint8Array(0);
  private lines = new Uint32Array(FIRST_CAPACITY);
  private count = 0;
  private current: number | undefined;
  private searchedLines = 0;
  private scanning = false;
  private generation = 0;
  private readonly encoder = new TextEncoder();

  constructor(
    private readonly model: LogModel,
    private readonly onChange: (state: FindState) => void,
  ) {}

  get state(): FindState {
    return {
      query: this.query,
      total: this.count,
      current: this.current,
      complete: this.searchedLines >= this.model.length,
    };
  }

  /** Starts a new search; an empty text finds nothing. */
  search(query: string): void {
    this.generation += 1;
    this.query = query;
    this.needle = this.encoder.encode(query).map((byte) => FOLDED[byte] ?? byte);
    this.count = 0;
    this.current = undefined;
    this.searchedLines = 0;
    this.scanning = false;
    this.resume();
  }

  /** Looks into lines added since the last scan. */
  resume(): void {
    if (this.scanning || this.needle.length === 0) {
      this.onChange(this.state);
      return;
    }
    if (this.searchedLines >= this.model.length) return;
    this.scanning = true;
    this.scanTurn(this.generation);
  }

  /** Moves to the next match (or the previous one), wrapping round; yields its line. */
  move(forward: boolean): number | undefined {
    if (this.count === 0) return undefined;
    const current = this.current;
    if (current === undefined) this.current = forward ? 0 : this.count - 1;
    else this.current = (current + (forward ? 1 : this.count - 1)) % this.count;
    this.onChange(this.state);
    return this.lines[this.current];
  }

  /** Which of a line's matches is the current one, if the current match is on that line. */
  currentInLine(line: number): number | undefined {
    const current = this.current;
    if (current === undefined || this.lines[current] !== line) return undefined;
    let first = current;
    while (first > 0 && this.lines[first - 1] === line) first -= 1;
    return current - first;
  }

  private scanTurn(generation: number): void {
    if (generation !== this.generation) return;
    const started = performance.now();
    while (this.searchedLines < this.model.length && performance.now() - started < TURN_MS) {
      this.scanChunkFrom(this.searchedLines);
    }
    this.onChange(this.state);
    if (this.searchedLines < this.model.length) {
      nextTurn(() => this.scanTurn(generation));
      return;
    }
    this.scanning = false;
  }

  /**
   * Scans from line `from` through about SCAN_BYTES of its chunk, ending at a
   * line's end: a match never crosses a line, so none is cut in two.
   */
  private scanChunkFrom(from: number): void {
    const location = this.model.lineLocation(from);
    const chunk = location === undefined ? undefined : this.model.chunk(location.chunk);
    if (location === undefined || chunk === undefined) {
      this.searchedLines = this.model.length;
      return;
    }
    const chunkEndLine = this.model.chunk(location.chunk + 1)?.firstLine ?? this.model.length;
    let endLine = from;
    let end = location.start;
    while (endLine < chunkEndLine && end - location.start < SCAN_BYTES) {
      end += this.model.textBytes(endLine) + LINE_BREAK_BYTES;
      endLine += 1;
    }
    const bytes = chunk.bytes;
    const needle = this.needle;
    const first = needle[0] ?? 0;
    let line = from;
    let lineEnd = location.start + this.model.textBytes(line) + LINE_BREAK_BYTES;
    for (let at = location.start; at <= end - needle.length; at += 1) {
      if (FOLDED[bytes[at] ?? 0] !== first) continue;
      let matched = 1;
      while (matched < needle.length && FOLDED[bytes[at + matched] ?? 0] === needle[matched]) {
        matched += 1;
      }
      if (matched < needle.length) continue;
      while (at >= lineEnd) {
        line += 1;
        lineEnd += this.model.textBytes(line) + LINE_BREAK_BYTES;
      }
      this.add(line);
      at += needle.length - 1;
    }
    this.searchedLines = endLine;
  }

  private add(line: number): void {
    if (this.count === this.lines.length) {
      const lines = new Uint32Array(this.lines.length * 2);
      lines.set(this.lines);
      this.lines = lines;
    }
    this.lines[this.count] = line;
    this.count += 1;
  }
}
