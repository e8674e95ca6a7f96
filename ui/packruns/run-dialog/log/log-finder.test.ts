import { describe, expect, it, vi } from 'vitest';

import { LineBatchBuilder } from '../stream/line-batch-builder.ts';
import type { LineBatch } from '../stream/run-stream-messages.ts';
import { LogFinder, type FindState } from './log-finder.ts';
import { LogModel } from './log-model.ts';

function logOf(...batches: string[][]) {
  const model = new LogModel();
  const builder = new LineBatchBuilder();
  const append = (lines: string[]) => {
    for (const line of lines) builder.add('stdout', line);
    model.appendBatch(builder.take() as LineBatch);
  };
  batches.forEach(append);
  const states: FindState[] = [];
  const finder = new LogFinder(model, (state) => states.push(state));
  const settled = () => vi.waitFor(() => expect(finder.state.complete).toBe(true));
  return { model, finder, append, settled };
}

describe('LogFinder', () => {
  it.each([
    {
      query: 'error',
      lines: ['an Error here', 'none', 'ERROR and error'],
      total: 3,
      at: [0, 2, 2],
    },
    { query: 'ü', lines: ['grüße', 'Ü', 'ü ü'], total: 3, at: [0, 2, 2] },
    { query: 'aa', lines: ['aaaa', 'a', 'a'], total: 2, at: [0, 0] },
    { query: 'x', lines: ['a', 'b'], total: 0, at: [] },
    { query: 'line end', lines: ['line', 'end'], total: 0, at: [] },
  ])('finds "$query" $total times', async ({ query, lines, total, at }) => {
    const { finder, settled } = logOf(lines);
    finder.search(query);
    await settled();
    expect(finder.state.total).toBe(total);
    expect(at.map(() => finder.move(true))).toEqual(at);
  });

  it('finds in every chunk and in lines that arrive while it is open, and moves round both ways', async () => {
    // Over half a chunk in one batch is kept as a chunk of its own.
    const big = Array.from({ length: 30_000 }, (_, index) =>
      index % 10_000 === 9_999 ? `needle ${index}` : `hay ${index} ${'.'.repeat(20)}`,
    );
    const { finder, append, settled } = logOf(['needle first'], big, ['hay']);
    finder.search('NEEDLE');
    await settled();
    expect(finder.state.total).toBe(4);
    append(['more hay', 'a needle late']);
    finder.resume();
    await settled();
    expect(finder.state.total).toBe(5);
    const forward = [1, 2, 3, 4, 5].map(() => finder.move(true));
    expect(forward).toEqual([0, 10_000, 20_000, 30_000, 30_003]);
    expect(finder.move(true)).toBe(0);
    expect(finder.move(false)).toBe(30_003);
    expect(finder.currentInLine(30_003)).toBe(0);
    expect(finder.currentInLine(0)).toBeUndefined();
  });
});
