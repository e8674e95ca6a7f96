import { describe, expect, it } from 'vitest';

import type { PackRunRecord } from '../../../foundation/service/index.ts';
import type { streamPackRun } from '../../../foundation/stream/stream-pack-run.ts';
import { MOST_LINES_PER_UPDATE, RunFollower } from './run-follower.ts';
import type { WorkerToPage } from './run-stream-messages.ts';

/**
 * A follower over a stream that sends `lines` (seqs) per attempt, then ends;
 * the run's record says it is over after the last attempt.
 */
function follower(attempts: number[][]) {
  const updates: WorkerToPage[] = [];
  const lastEventIds: (number | undefined)[] = [];
  let attempt = 0;
  const stream = (async (_runId, handlers, _signal, options) => {
    lastEventIds.push(options?.lastEventId);
    const seqs = attempts[attempt] ?? [];
    attempt += 1;
    options?.onOpen?.();
    for (const seq of seqs) handlers.onEvent?.({ seq, stream: 'stdout', line: `line ${seq}` });
    // Lines of one stream come in chunks: the follower sees the end of this one.
    await Promise.resolve();
    if (attempt === attempts.length) handlers.onFinished?.({ status: 'finished', exit_code: 0 });
  }) as typeof streamPackRun;
  const getPackRun = async (): Promise<PackRunRecord> => ({
    id: 'r1',
    pack_id: 'p',
    license_id: 'l',
    status: attempt >= attempts.length ? 'finished' : 'running',
  });
  const runFollower = new RunFollower((message) => updates.push(message), {
    streamPackRun: stream,
    getPackRun,
    wait: async () => undefined,
  });
  return { runFollower, updates, lastEventIds };
}

function linesOf(updates: readonly WorkerToPage[]): string[] {
  const decoder = new TextDecoder();
  return updates.flatMap((update) =>
    update.lines === undefined ? [] : decoder.decode(update.lines.bytes).split('\n').slice(0, -1),
  );
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('RunFollower', () => {
  it('hands the page every line once, in order, one update per frame drawn', async () => {
    // The second stream repeats lines 4 and 5, as a re-attached stream may.
    const { runFollower, updates, lastEventIds } = follower([
      [1, 2, 3, 4, 5],
      [4, 5, 6, 7],
    ]);
    runFollower.receive({ type: 'watch', runId: 'r1' });
    await settle();
    // The page has not drawn the first update: nothing more is sent meanwhile.
    expect(updates).toHaveLength(1);
    for (let frame = 0; frame < 10; frame += 1) {
      runFollower.receive({ type: 'drawn' });
      await settle();
    }
    expect(linesOf(updates)).toEqual([1, 2, 3, 4, 5, 6, 7].map((seq) => `line ${seq}`));
    expect(lastEventIds).toEqual([undefined, 5]);
    const events = updates.flatMap((update) => update.events.map((event) => event.type));
    expect(events.slice(-2)).toEqual(['record', 'ended']);
    expect(events).toContain('finished');
    // Lines that came while the page was drawing travelled together.
    expect(updates.length).toBeLessThan(7);
  });

  // A fast run used to reach the page as one update of every line gathered
  // while it drew, and taking that in held the page for a tenth of a second.
  it('splits a burst into updates the page can take in within a frame, the events after the last', async () => {
    const burst = Array.from({ length: MOST_LINES_PER_UPDATE * 2 + 100 }, (_, index) => index + 1);
    const { runFollower, updates } = follower([burst]);
    runFollower.receive({ type: 'watch', runId: 'r1' });
    for (let frame = 0; frame < 10; frame += 1) {
      await settle();
      runFollower.receive({ type: 'drawn' });
    }
    await settle();
    const counts = updates.map((update) => update.lines?.count ?? 0);
    expect(Math.max(...counts)).toBeLessThanOrEqual(MOST_LINES_PER_UPDATE);
    expect(counts.reduce((sum, count) => sum + count, 0)).toBe(burst.length);
    expect(linesOf(updates).at(-1)).toBe(`line ${burst.length}`);
    const withEvents = updates.filter((update) =>
      update.events.some((event) => event.type === 'finished'),
    );
    expect(updates.indexOf(withEvents[0] as WorkerToPage)).toBeGreaterThan(
      counts.lastIndexOf(MOST_LINES_PER_UPDATE),
    );
  });

  it('sends nothing more once stopped', async () => {
    const { runFollower, updates } = follower([[1, 2, 3]]);
    runFollower.receive({ type: 'watch', runId: 'r1' });
    runFollower.receive({ type: 'stop' });
    await settle();
    runFollower.receive({ type: 'drawn' });
    await settle();
    expect(linesOf(updates)).toEqual([]);
  });
});
