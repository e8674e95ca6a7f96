// The dialog's live log, from the stream's follower through to the log model,
// against the real local service and a real bridge: a stream cut off after
// some lines is opened again with Last-Event-ID, and the log ends with every
// line exactly once, in order.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL } from '../../foundation/config.ts';
import { startLocalStack, type LocalStack } from '../../testing/local-stack.ts';
import { readBlob } from '../../testing/read-blob.ts';
import { LogModel } from './log/log-model.ts';
import { connectInThisThread, RunStreamClient } from './stream/run-stream-client.ts';

let stack: LocalStack;

beforeAll(async () => {
  stack = await startLocalStack(['demo-flood', 'demo-long']);
}, 60_000);

afterAll(async () => {
  vi.unstubAllGlobals();
  await stack?.stop();
});

const EVENT_START = new TextEncoder().encode('event: output');

/** Where each event that starts in `chunk` starts (one split across chunks is missed). */
function eventStarts(chunk: Uint8Array): number[] {
  const starts: number[] = [];
  for (let at = chunk.indexOf(EVENT_START[0] as number); at >= 0;) {
    if (EVENT_START.every((byte, index) => chunk[at + index] === byte)) starts.push(at);
    at = chunk.indexOf(EVENT_START[0] as number, at + 1);
  }
  return starts;
}

/**
 * A body that ends in a network failure in the middle of the event after the
 * first `outputEvents` output events, so that the reader holds those whole
 * and a part of the next; a batch of lines counts as one event, since the
 * dialog's worker asks for the batched form.
 */
function cutAfter(
  body: ReadableStream<Uint8Array>,
  outputEvents: number,
): ReadableStream<Uint8Array> {
  const reader = body.getReader();
  let seen = 0;
  let cut = false;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (cut) {
        await reader.cancel();
        controller.error(new TypeError('network connection was lost'));
        return;
      }
      const chunk = await reader.read();
      if (chunk.done) {
        controller.close();
        return;
      }
      // Matches both `event: output` and `event: output-batch`.
      const starts = eventStarts(chunk.value);
      const next = starts[outputEvents - seen];
      seen += starts.length;
      if (next === undefined) {
        controller.enqueue(chunk.value);
        return;
      }
      cut = true;
      controller.enqueue(chunk.value.subarray(0, next + EVENT_START.length + 8));
    },
  });
}

/**
 * The page's fetch, pointed at the stack with its session cookie; the first
 * stream request of the run is cut off as a lost connection would cut it.
 */
function pageFetch(cutAfterEvents: number) {
  const lastEventIds: (string | null)[] = [];
  const streamForms: (string | null)[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    headers.set('Cookie', stack.cookie);
    const response = await realFetch(url.replace(API_BASE_URL, stack.origin), { ...init, headers });
    if (!/\/stream(\?|$)/.test(url)) return response;
    lastEventIds.push(headers.get('Last-Event-ID'));
    streamForms.push(new URL(url).searchParams.get('form'));
    if (lastEventIds.length > 1 || response.body === null) return response;
    return new Response(cutAfter(response.body, cutAfterEvents), {
      status: response.status,
      headers: response.headers,
    });
  });
  return { lastEventIds, streamForms, restore: () => vi.stubGlobal('fetch', realFetch) };
}

function watch(runId: string, model: LogModel) {
  const statuses: string[] = [];
  const done = new Promise<void>((resolve) => {
    const client = new RunStreamClient(
      model,
      {
        onStreamOpened: () => undefined,
        onFinished: (payload) => statuses.push(`finished event ${payload.status}`),
        onFailed: (message) => statuses.push(`failed ${message}`),
        onRecord: (record) => statuses.push(`record ${record.status}`),
        onReconnecting: () => statuses.push('reconnecting'),
        onEnded: resolve,
      },
      connectInThisThread,
    );
    client.watch(runId);
  });
  return { done, statuses };
}

describe('re-attaching to a run on the real service', () => {
  it.each([
    {
      name: 'a finished flood of 5000 lines cut inside its second batch',
      pack: 'demo-flood',
      params: { lines: 5000 },
      cut: 1,
      // Over before the cut is noticed: the rest comes in one more stream.
      reconnects: false,
      lines: Array.from(
        { length: 5000 },
        (_, index) => `flood line ${String(index + 1).padStart(7, '0')} of the demo pack`,
      ),
    },
    {
      name: 'a run still printing, cut after its first line',
      pack: 'demo-long',
      params: { seconds: 3 },
      cut: 1,
      reconnects: true,
      lines: ['tick 1 of 3', 'tick 2 of 3', 'tick 3 of 3'],
    },
  ])(
    '$name',
    async ({ pack, params, cut, reconnects, lines }) => {
      const page = pageFetch(cut);
      try {
        const model = new LogModel();
        const run = watch(await stack.startRun(pack, params), model);
        await run.done;
        expect(run.statuses.at(-1)).toBe('record finished');
        expect(run.statuses.includes('reconnecting')).toBe(reconnects);
        expect(page.lastEventIds.length).toBeGreaterThanOrEqual(2);
        expect(page.lastEventIds[0]).toBeNull();
        expect(new Set(page.streamForms)).toEqual(new Set(['batch']));
        expect(Number(page.lastEventIds[1])).toBeGreaterThanOrEqual(cut);
        expect(await readBlob(model.toBlob())).toBe(`${lines.join('\n')}\n`);
        expect(model.length).toBe(lines.length);
      } finally {
        page.restore();
      }
    },
    60_000,
  );
});
