import { SeqSet } from './seq-set.ts';

export interface LogLine {
  readonly text: string;
  readonly stream: string;
}

type Listener = () => void;

// The names of a run's output streams are few ("stdout", "stderr"), so each
// line keeps a one-byte index into a table of names instead of a string. The
// last index marks a line whose name did not fit the table; such a line keeps
// its name beside the table, so that no name is ever lost.
const OVERFLOW_INDEX = 255;

function nextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(callback);
  else setTimeout(callback, 16);
}

/**
 * Every line of one run's log, in arrival order, kept compact enough for a
 * million lines. A line whose seq was seen before is dropped, so a stream
 * opened again after a lost connection never shows a line twice. Listeners
 * hear of new lines at most once per animation frame, however fast they come.
 */
export class LogModel {
  private readonly texts: string[] = [];
  private streams = new Uint8Array(1024);
  private readonly streamNames: string[] = [];
  private readonly overflowStreams = new Map<number, string>();
  private readonly seen = new SeqSet();
  private readonly listeners = new Set<Listener>();
  private highestSeq: number | undefined;
  private notifyScheduled = false;

  get length(): number {
    return this.texts.length;
  }

  /** The highest seq received, which a re-opened stream starts after. */
  get lastSeq(): number | undefined {
    return this.highestSeq;
  }

  /** Adds a line unless its seq was seen before; says whether it was added. */
  append(seq: number, stream: string, text: string): boolean {
    if (!this.seen.add(seq)) return false;
    if (Number.isFinite(seq) && (this.highestSeq === undefined || seq > this.highestSeq)) {
      this.highestSeq = seq;
    }
    const index = this.texts.length;
    if (index === this.streams.length) this.growStreams();
    const streamIndex = this.streamIndex(stream);
    this.streams[index] = streamIndex;
    if (streamIndex === OVERFLOW_INDEX) this.overflowStreams.set(index, stream);
    this.texts.push(text);
    this.scheduleNotify();
    return true;
  }

  text(index: number): string {
    return this.texts[index] ?? '';
  }

  stream(index: number): string {
    const streamIndex = this.streams[index] ?? 0;
    if (streamIndex === OVERFLOW_INDEX) return this.overflowStreams.get(index) ?? '';
    return this.streamNames[streamIndex] ?? '';
  }

  /** The whole log as text, one line each, error output included. */
  toText(): string {
    return this.texts.length === 0 ? '' : `${this.texts.join('\n')}\n`;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private streamIndex(stream: string): number {
    const known = this.streamNames.indexOf(stream);
    if (known !== -1) return known;
    if (this.streamNames.length === OVERFLOW_INDEX) return OVERFLOW_INDEX;
    this.streamNames.push(stream);
    return this.streamNames.length - 1;
  }

  private growStreams(): void {
    const grown = new Uint8Array(this.streams.length * 2);
    grown.set(this.streams);
    this.streams = grown;
  }

  private scheduleNotify(): void {
    if (this.notifyScheduled) return;
    this.notifyScheduled = true;
    nextFrame(() => {
      this.notifyScheduled = false;
      for (const listener of this.listeners) listener();
    });
  }
}
