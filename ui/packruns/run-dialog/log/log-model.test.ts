import { describe, expect, it, vi } from 'vitest';

import { LogModel } from './log-model.ts';
import { RowIndex } from './row-index.ts';

describe('LogModel', () => {
  it('keeps lines in arrival order and drops a seq it has seen', () => {
    const model = new LogModel();
    const added = [
      model.append(2, 'stdout', 'two'),
      model.append(1, 'stderr', 'one'),
      model.append(2, 'stdout', 'two again'),
      model.append(3, 'stdout', 'three'),
      model.append(1, 'stderr', 'one again'),
    ];
    expect(added).toEqual([true, true, false, true, false]);
    expect(model.toText()).toBe('two\none\nthree\n');
    expect([0, 1, 2].map((index) => model.stream(index))).toEqual(['stdout', 'stderr', 'stdout']);
    expect(model.lastSeq).toBe(3);
  });

  it('remembers seqs far apart and outside the compact range', () => {
    const model = new LogModel();
    for (const seq of [0, 1 << 27, 2 ** 40, -1, 1.5, 1 << 27, 2 ** 40, -1, 1.5]) {
      model.append(seq, 'stdout', String(seq));
    }
    expect(model.length).toBe(5);
    expect(model.lastSeq).toBe(2 ** 40);
  });

  it('keeps the name of every stream, however many a run has', () => {
    const model = new LogModel();
    for (let seq = 1; seq <= 300; seq += 1) model.append(seq, `stream-${seq}`, 'x');
    expect(model.stream(0)).toBe('stream-1');
    expect(model.stream(254)).toBe('stream-255');
    expect(model.stream(299)).toBe('stream-300');
  });

  it('tells its listeners once per frame, however many lines came', async () => {
    vi.useFakeTimers();
    try {
      const model = new LogModel();
      const listener = vi.fn();
      model.subscribe(listener);
      for (let seq = 1; seq <= 1000; seq += 1) model.append(seq, 'stdout', 'x');
      expect(listener).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(20);
      expect(listener).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives an empty log as empty text', () => {
    expect(new LogModel().toText()).toBe('');
  });
});

describe('RowIndex', () => {
  function naive(rows: number[]) {
    return {
      before: (index: number) => rows.slice(0, index).reduce((sum, value) => sum + value, 0),
      lineAt: (row: number) => {
        let sum = 0;
        for (let index = 0; index < rows.length; index += 1) {
          sum += rows[index] ?? 0;
          if (row < sum) return index;
        }
        return rows.length - 1;
      },
    };
  }

  it('agrees with plain sums through growth, corrections and a rebuild', () => {
    const index = new RowIndex();
    const rows: number[] = [];
    for (let line = 0; line < 3000; line += 1) {
      const count = 1 + (line % 4);
      index.push(count);
      rows.push(count);
    }
    for (const line of [0, 1, 1023, 1024, 2999]) {
      index.set(line, 7);
      rows[line] = 7;
    }
    const check = () => {
      const expected = naive(rows);
      expect(index.totalRows).toBe(rows.reduce((sum, value) => sum + value, 0));
      for (const line of [0, 1, 2, 500, 1023, 1024, 1025, 2999, 3000]) {
        expect(index.rowsBefore(line)).toBe(expected.before(line));
      }
      for (const row of [0, 6, 7, 8, 100, 4000, index.totalRows - 1, index.totalRows + 50]) {
        expect(index.lineAtRow(row)).toBe(expected.lineAt(row));
      }
    };
    check();
    index.rebuild((line) => (line % 3) + 1);
    rows.forEach((_, line) => (rows[line] = (line % 3) + 1));
    check();
  });
});
