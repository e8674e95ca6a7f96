import { describe, expect, it } from 'vitest';

import type { PackRunRecord } from '../../../foundation/service/index.ts';
import type {
  RunStreamHandlers,
  streamPackRun,
} from '../../../foundation/stream/stream-pack-run.ts';
import { MOST_LINES_PER_UPDATE, RunFollower } from './run-follower.ts';
import type { WorkerToPage } from './run-stream-messages.ts';

type Form = 'line events' | 'batch events';

// Every third line comes from the error stream, so the batched form's
// places of error lines are exercised along with the texts.
const streamOf = (seq: number) => (seq % 3 === 0 ? 'stderr' : 'stdout');

/** Sends `seqs` as the service would in `form`: one event a line, or one a run of consecutive seqs. */
function send(handlers: RunStreamHandlers, seqs: readonly number[], form: Form): void {
  if (form === 'line events') {
    for (const seq of seqs) handlers.onEvent?.({ seq, stream: streamOf(seq), line: `line ${seq}` });
    return;
  }
  let first = 0;
  for (let index = 1; index <= seqs.length; index += 1) {
    if (index < seqs.length && seqs[index] === (seqs[index - 1] as number) + 1) continue;
    const batch = seqs.slice(first, index);
    handlers.onBatch?.({
      seq: batch[0] as number,
      lines: batch.map((seq) => `line ${seq}`),
      stderr: batch.flatMap((seq, place) => (streamOf(seq) === 'stderr' ? [place] : [])),
    });
    first = index;
  }
}

/**
 * A follower over a stream that sends `lines` (seqs) per attempt in `form`,
 * then ends; the run's record says it is over after the last attempt.
 */
function follower(attempts: number[][], form: Form = 'batch events') {
  const updates: WorkerToPage[] = [];
  const lastEventIds: (number | undefined)[] = [];
  const askedForBatches: (boolean | undefined)[] = [];
  let attempt = 0;
  const stream = (async (_runId, handlers, _signal, options) => {
    lastEventIds.push(options?.lastEventId);
    askedForBatches.push(options?.batched);
    const seqs = attempts[attempt] ?? [];
    attempt += 1;
    options?.onOpen?.();
    send(handlers, seqs, form);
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
  return { runFollower, updates, lastEventIds, askedForBatches };
}

function linesOf(updates: readonly WorkerToPage[]): string[] {
  const decoder = new TextDecoder();
  return updates.flatMap((update) =>
    update.lines === undefined ? [] : decoder.decode(update.lines.bytes).split('\n').slice(0, -1),
  );
}

/** Each line's stream name, from the indexes the updates carry and the names they announce. */
function streamsOf(updates: readonly WorkerToPage[]): string[] {
  const names: string[] = [];
  return updates.flatMap((update) => {
    if (update.lines === undefined) return [];
    names.push(...update.lines.newStreamNames);
    return [...new Uint8Array(update.lines.streams)].map((index) => names[index] ?? '?');
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('RunFollower', () => {
  it.each<{ form: Form; attempts: number[][]; lastEventIds: (number | undefined)[] }>([
    // The second stream repeats lines 4 and 5, as a re-attached stream may.
    {
      form: 'line events',
      attempts: [
        [1, 2, 3, 4, 5],
        [4, 5, 6, 7],
      ],
      lastEventIds: [undefined, 5],
    },
    {
      form: 'batch events',
      attempts: [
        [1, 2, 3, 4, 5],
        [4, 5, 6, 7],
      ],
      lastEventIds: [undefined, 5],
    },
    // A batch cut off whole: the re-attached stream starts after the last batch that came.
    {
      form: 'batch events',
      attempts: [
        [1, 2],
        [3, 4, 5, 6, 7],
      ],
      lastEventIds: [undefined, 2],
    },
    // Seqs with a gap come as two batches; the gap is kept, not filled.
    { form: 'batch events', attempts: [[1, 2, 3, 5, 6], [7]], lastEventIds: [undefined, 6] },
  ])(
    'hands the page every line once, in order, one update per frame drawn ($form)',
    async (test) => {
      const { runFollower, updates, lastEventIds, askedForBatches } = follower(
        test.attempts,
        test.form,
      );
      const expectedSeqs = [...new Set(test.attempts.flat())];
      runFollower.receive({ type: 'watch', runId: 'r1' });
      await settle();
      // The page has not drawn the first update: nothing more is sent meanwhile.
      expect(updates).toHaveLength(1);
      for (let frame = 0; frame < 10; frame += 1) {
        runFollower.receive({ type: 'drawn' });
        await settle();
      }
      expect(linesOf(updates)).toEqual(expectedSeqs.map((seq) => `line ${seq}`));
      expect(streamsOf(updates)).toEqual(expectedSeqs.map(streamOf));
      expect(lastEventIds).toEqual(test.lastEventIds);
      expect(askedForBatches).toEqual(test.lastEventIds.map(() => true));
      const events = updates.flatMap((update) => update.events.map((event) => event.type));
      expect(events.slice(-2)).toEqual(['record', 'ended']);
      expect(events).toContain('finished');
      // Lines that came while the page was drawing travelled together.
      expect(updates.length).toBeLessThan(expectedSeqs.length);
    },
  );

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
