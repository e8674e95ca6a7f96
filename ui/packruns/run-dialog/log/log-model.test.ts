import { describe, expect, it, vi } from 'vitest';

import { LineBatchBuilder } from '../stream/line-batch-builder.ts';
import type { LineBatch } from '../stream/run-stream-messages.ts';
import { readBlob } from '../../../testing/read-blob.ts';
import { LogModel } from './log-model.ts';
import { RowIndex } from './row-index.ts';

/** A model fed batch by batch, as the stream's worker feeds it. */
function feed(batches: (readonly [string, string])[][]) {
  const model = new LogModel();
  const builder = new LineBatchBuilder();
  for (const batch of batches) {
    for (const [stream, text] of batch) builder.add(stream, text);
    const taken = builder.take();
    if (taken !== undefined) model.appendBatch(taken);
  }
  return model;
}

describe('LogModel', () => {
  it('gives back every line as it came, across batches, chunks and multi-byte text', async () => {
    // A batch of over half a chunk is kept as its own chunk; small ones share one.
    const big = Array.from(
      { length: 20_000 },
      (_, index) => ['stdout', `big ${index} ${'x'.repeat(40)}`] as const,
    );
    const batches = [
      [
        ['stdout', 'first'],
        ['stderr', 'zweite Zeile – ünïcode ✓ 🚀'],
      ] as const,
      [
        ['stdout', ''],
        ['stdout', 'tab\there'],
      ] as const,
      big,
      [['stderr', 'after the big one']] as const,
    ].map((batch) => [...batch]);
    const model = feed(batches);
    const lines = batches.flat();
    expect(model.length).toBe(lines.length);
    for (const index of [0, 1, 2, 3, 4, 4 + 12_345, lines.length - 2, lines.length - 1]) {
      expect([model.stream(index), model.text(index)]).toEqual(lines[index]);
    }
    expect(model.text(lines.length)).toBe('');
    expect(await readBlob(model.toBlob())).toBe(lines.map(([, text]) => `${text}\n`).join(''));
  });

  it('keeps the name of every stream, however many a run has', () => {
    const model = feed([
      Array.from({ length: 300 }, (_, index) => [`stream-${index + 1}`, 'x'] as const),
    ]);
    expect(model.stream(0)).toBe('stream-1');
    expect(model.stream(254)).toBe('stream-255');
    expect(model.stream(299)).toBe('stream-300');
  });

  it('tells its listeners once per batch, however many lines it holds', () => {
    const model = new LogModel();
    const listener = vi.fn();
    model.subscribe(listener);
    const builder = new LineBatchBuilder();
    for (let line = 0; line < 1000; line += 1) builder.add('stdout', 'x');
    model.appendBatch(builder.take() as LineBatch);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('gives an empty log as empty text', async () => {
    expect(await readBlob(new LogModel().toBlob())).toBe('');
  });

  // A closed dialog's log used to stay in the page until a collection that an
  // idle page did not make: the buffers are now given away, and the model,
  // emptied, takes lines again.
  it('gives away every buffer that held the log once, and starts afresh', async () => {
    const big = Array.from({ length: 20_000 }, (_, index) => ['stdout', `line ${index}`] as const);
    const model = feed([[['stdout', 'a']], [...big], [['stderr', 'b']]]);
    const chunkBuffers = Array.from(
      { length: model.chunkCount },
      (_, index) => model.chunk(index)?.bytes.buffer,
    );
    const heard = vi.fn();
    model.subscribe(heard);

    const released = model.release();

    expect(new Set(released).size).toBe(released.length);
    for (const buffer of chunkBuffers) expect(released).toContain(buffer);
    expect(released.length).toBeGreaterThan(chunkBuffers.length);
    expect(heard).toHaveBeenCalledTimes(1);
    expect([model.length, model.byteLength, model.chunkCount]).toEqual([0, 0, 0]);
    const builder = new LineBatchBuilder();
    builder.add('stdout', 'after');
    model.appendBatch(builder.take() as LineBatch);
    expect([model.text(0), model.stream(0)]).toEqual(['after', 'stdout']);
    expect(await readBlob(model.toBlob())).toBe('after\n');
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
