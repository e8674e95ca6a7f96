import { describe, expect, it } from 'vitest';

import { OutputFeed } from './output-feed.ts';

/**
 * A widget that reads each write only when told to parse it, as the real one
 * does later in its own task: a write whose bytes changed meanwhile shows up
 * changed in `writes`.
 */
class HeldWidget {
  readonly writes: number[][] = [];
  private pending: { data: Uint8Array; parsed: () => void }[] = [];

  write(data: Uint8Array, parsed: () => void): void {
    this.pending.push({ data, parsed });
  }

  get inFlight(): number {
    return this.pending.length;
  }

  /** Parses what waits, one write after another, as long as more comes. */
  parseAll(): void {
    for (let next = this.pending.shift(); next !== undefined; next = this.pending.shift()) {
      this.writes.push([...next.data]);
      next.parsed();
    }
  }
}

function feedWith(largestWrite: number) {
  const widget = new HeldWidget();
  const acknowledged: number[] = [];
  const feed = new OutputFeed(widget, (bytes) => acknowledged.push(bytes), largestWrite);
  return { widget, acknowledged, feed };
}

const bytes = (...values: number[]) => new Uint8Array(values);

describe('the terminal output feed', () => {
  // The widget drew a frame between every 128 KiB piece, and drawing took
  // more time than parsing: pieces that wait are now joined into one write.
  it('writes one piece at once, then what came meanwhile joined, acknowledging each write once parsed', () => {
    const { widget, acknowledged, feed } = feedWith(8);
    feed.push(bytes(1, 2));
    feed.push(bytes(3));
    feed.push(bytes(4, 5, 6));
    expect(widget.inFlight).toBe(1);
    expect(acknowledged).toEqual([]);

    widget.parseAll();
    expect(widget.writes).toEqual([
      [1, 2],
      [3, 4, 5, 6],
    ]);
    expect(acknowledged).toEqual([2, 4]);
  });

  it.each([
    {
      case: 'what waits goes in writes of at most the largest size, in order',
      pieces: [[1], [2], [3, 4], [5, 6], [7]],
      writes: [[1], [2, 3, 4], [5, 6, 7]],
    },
    {
      case: 'a piece larger than the largest write goes alone and whole',
      pieces: [[1], [2, 3, 4, 5, 6], [7]],
      writes: [[1], [2, 3, 4, 5, 6], [7]],
    },
  ])('$case', ({ pieces, writes }) => {
    const { widget, acknowledged, feed } = feedWith(3);
    for (const piece of pieces) feed.push(bytes(...piece));
    widget.parseAll();
    expect(widget.writes).toEqual(writes);
    expect(acknowledged).toEqual(writes.map((write) => write.length));
  });

  // "é" is 0xC3 0xA9; the host may cut between them. The halves reach the
  // widget in order, and its decoder joins them.
  it('keeps a character cut between two pieces in order, the reused buffer never overwriting a write being parsed', () => {
    const { widget, feed } = feedWith(4);
    feed.push(bytes(0x63, 0x61));
    feed.push(bytes(0x66, 0xc3));
    feed.push(bytes(0xa9, 0x21));
    widget.parseAll();
    feed.push(bytes(0x78));
    feed.push(bytes(0x79, 0x7a));
    feed.push(bytes(0x0a));
    widget.parseAll();
    const text = new TextDecoder().decode(new Uint8Array(widget.writes.flat()));
    expect(text).toBe('café!xyz\n');
  });

  it('writes and acknowledges nothing more once stopped', () => {
    const { widget, acknowledged, feed } = feedWith(8);
    feed.push(bytes(1));
    feed.push(bytes(2));
    feed.stop();
    feed.push(bytes(3));
    widget.parseAll();
    // The write already with the widget is still parsed, only not acknowledged.
    expect(widget.writes).toEqual([[1]]);
    expect(acknowledged).toEqual([]);
  });
});
