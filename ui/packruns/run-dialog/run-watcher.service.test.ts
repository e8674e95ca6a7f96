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

/** A body that ends in a network failure once `outputEvents` output events have passed. */
function cutAfter(
  body: ReadableStream<Uint8Array>,
  outputEvents: number,
): ReadableStream<Uint8Array> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let seen = 0;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (seen >= outputEvents) {
        await reader.cancel();
        controller.error(new TypeError('network connection was lost'));
        return;
      }
      const chunk = await reader.read();
      if (chunk.done) {
        controller.close();
        return;
      }
      seen += decoder.decode(chunk.value, { stream: true }).split('event: output').length - 1;
      controller.enqueue(chunk.value);
    },
  });
}

/**
 * The page's fetch, pointed at the stack with its session cookie; the first
 * stream request of the run is cut off as a lost connection would cut it.
 */
function pageFetch(cutAfterEvents: number) {
  const lastEventIds: (string | null)[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    headers.set('Cookie', stack.cookie);
    const response = await realFetch(url.replace(API_BASE_URL, stack.origin), { ...init, headers });
    if (!url.endsWith('/stream')) return response;
    lastEventIds.push(headers.get('Last-Event-ID'));
    if (lastEventIds.length > 1 || response.body === null) return response;
    return new Response(cutAfter(response.body, cutAfterEvents), {
      status: response.status,
      headers: response.headers,
    });
  });
  return { lastEventIds, restore: () => vi.stubGlobal('fetch', realFetch) };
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
      name: 'a finished flood of 5000 lines cut after 1200',
      pack: 'demo-flood',
      params: { lines: 5000 },
      cut: 1200,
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
