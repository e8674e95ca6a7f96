import { afterEach, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL } from '../config.ts';
import { ApiError } from '../service/api-error.ts';
import { EventBlockTooLargeError } from './event-stream-parser.ts';
import { streamPackRun } from './stream-pack-run.ts';
import type { RunStreamHandlers } from './stream-pack-run.ts';

const encoder = new TextEncoder();

type Chunk = string | Uint8Array;

interface StubbedStream {
  readonly fetchStub: ReturnType<typeof vi.fn>;
  readonly cancelled: () => boolean;
}

/**
 * Serves the chunks as the reply body, one per read. Like the web view's
 * transport, an abort of the request errors the body that is being read.
 */
function serveStream(chunks: readonly Chunk[]): StubbedStream {
  let cancelled = false;
  const fetchStub = vi.fn(async (_url: string, init: RequestInit) => {
    const pending = [...chunks];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        init.signal?.addEventListener('abort', () =>
          controller.error(new DOMException('The operation was aborted.', 'AbortError')),
        );
      },
      pull(controller) {
        const next = pending.shift();
        if (next === undefined) controller.close();
        else controller.enqueue(typeof next === 'string' ? encoder.encode(next) : next);
      },
      cancel() {
        cancelled = true;
      },
    });
    return new Response(body, { status: 200 });
  });
  vi.stubGlobal('fetch', fetchStub);
  return { fetchStub, cancelled: () => cancelled };
}

function recordingHandlers() {
  const calls: [string, unknown][] = [];
  const handlers: RunStreamHandlers = {
    onEvent: (payload) => calls.push(['output', payload]),
    onFinished: (payload) => calls.push(['finished', payload]),
    onError: (payload) => calls.push(['error', payload]),
  };
  return { calls, handlers };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const hi = { seq: 1, stream: 'stdout', line: 'hi' };
const hiJson = JSON.stringify(hi);

describe('streamPackRun dispatch', () => {
  it.each<{ name: string; chunks: Chunk[]; calls: [string, unknown][] }>([
    {
      name: 'output block with LF',
      chunks: [`event: output\ndata: ${hiJson}\n\n`],
      calls: [['output', hi]],
    },
    {
      name: 'output block with CR LF',
      chunks: [`event: output\r\ndata: ${hiJson}\r\n\r\n`],
      calls: [['output', hi]],
    },
    { name: 'data that is not JSON', chunks: ['event: finished\ndata:x\n\n'], calls: [] },
    { name: 'unnamed event', chunks: [`data: ${hiJson}\n\n`], calls: [] },
    { name: 'unknown event name', chunks: [`event: progress\ndata: ${hiJson}\n\n`], calls: [] },
    {
      name: 'error data over two lines',
      chunks: ['event: error\ndata: {"message":\ndata: "boom"}\n\n'],
      calls: [['error', { message: 'boom' }]],
    },
    { name: 'comment only', chunks: [': anything at all\n\n'], calls: [] },
    { name: 'stream ends inside a block', chunks: [`event: output\ndata: ${hiJson}\n`], calls: [] },
    {
      name: 'finished does not end the reading',
      chunks: [
        'event: finished\ndata: {"status":"finished","exit_code":0}\n\n',
        `event: output\ndata: ${hiJson}\n\n`,
      ],
      calls: [
        ['finished', { status: 'finished', exit_code: 0 }],
        ['output', hi],
      ],
    },
    {
      name: 'a bad block between good ones',
      chunks: [
        `event: output\ndata: ${hiJson}\n\nevent: output\ndata: {oops\n\nevent: error\ndata: {"message":"m"}\n\n`,
      ],
      calls: [
        ['output', hi],
        ['error', { message: 'm' }],
      ],
    },
  ])('$name', async ({ chunks, calls }) => {
    serveStream(chunks);
    const recorder = recordingHandlers();
    await expect(streamPackRun('run-1', recorder.handlers)).resolves.toBeUndefined();
    expect(recorder.calls).toEqual(calls);
  });

  it('dispatches when the blank line arrives, across a split character', async () => {
    const bytes = encoder.encode(
      `event: output\ndata: {"seq":2,"stream":"stdout","line":"naïve"}\n`,
    );
    const cut = bytes.indexOf(0xc3) + 1;
    const seen: unknown[] = [];
    let readsBeforeCall = 0;
    let reads = 0;
    const chunks = [bytes.subarray(0, cut), bytes.subarray(cut), '\n'];
    const fetchStub = vi.fn(async () => {
      const body = new ReadableStream<Uint8Array>(
        {
          pull(controller) {
            const next = chunks[reads];
            reads += 1;
            if (next === undefined) controller.close();
            else controller.enqueue(typeof next === 'string' ? encoder.encode(next) : next);
          },
          // Pull only when the reader asks, so that `reads` counts what it has read.
        },
        { highWaterMark: 0 },
      );
      return new Response(body);
    });
    vi.stubGlobal('fetch', fetchStub);
    await streamPackRun('r', {
      onEvent: (payload) => {
        seen.push(payload);
        readsBeforeCall = reads;
      },
    });
    expect(seen).toEqual([{ seq: 2, stream: 'stdout', line: 'naïve' }]);
    expect(readsBeforeCall).toBe(3);
  });

  it('skips events whose handler is absent', async () => {
    serveStream([
      `event: output\ndata: ${hiJson}\n\nevent: finished\ndata: {"status":"failed"}\n\n`,
    ]);
    const finished: unknown[] = [];
    await streamPackRun('r', { onFinished: (payload) => finished.push(payload) });
    expect(finished).toEqual([{ status: 'failed' }]);
  });
});

describe('streamPackRun opening', () => {
  it('asks for the run stream with cookies and the abort signal', async () => {
    const { fetchStub } = serveStream([]);
    const controller = new AbortController();
    await streamPackRun('run/7', {}, controller.signal);
    const [url, init] = fetchStub.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${API_BASE_URL}/v1/pack-runs/run%2F7/stream`);
    expect(init.credentials).toBe('include');
    expect(init.signal).toBe(controller.signal);
    expect([...new Headers(init.headers)]).toEqual([['accept', 'text/event-stream']]);
  });

  it('asks to resume after the last line received', async () => {
    const { fetchStub } = serveStream([]);
    await streamPackRun('r', {}, undefined, { lastEventId: 41 });
    const [, init] = fetchStub.mock.calls[0] as [string, RequestInit];
    expect(new Headers(init.headers).get('Last-Event-ID')).toBe('41');
  });

  it('says it is open only once the service has accepted the stream', async () => {
    const opened: string[] = [];
    serveStream([`event: output\ndata: ${hiJson}\n\n`]);
    await streamPackRun('r', { onEvent: () => opened.push('line') }, undefined, {
      onOpen: () => opened.push('open'),
    });
    expect(opened).toEqual(['open', 'line']);

    vi.stubGlobal('fetch', async () => new Response('', { status: 404 }));
    await streamPackRun('r', {}, undefined, { onOpen: () => opened.push('refused') }).catch(
      () => undefined,
    );
    expect(opened).toEqual(['open', 'line']);
  });

  it.each([
    { body: '', statusText: 'Not Found', status: 404, message: 'Not Found' },
    { body: 'run not yours', statusText: 'Forbidden', status: 403, message: 'run not yours' },
    { body: '', statusText: '', status: 500, message: 'stream failed' },
    // The service's refusals are JSON; the red box once showed that JSON whole.
    {
      body: '{"detail":"Run not found"}',
      statusText: 'Not Found',
      status: 404,
      message: 'Run not found',
    },
    { body: '{"detail":["x"]}', statusText: 'Bad', status: 400, message: '{"detail":["x"]}' },
    { body: '"text"', statusText: 'Bad', status: 400, message: '"text"' },
  ])('fails on $status with "$message"', async ({ body, statusText, status, message }) => {
    vi.stubGlobal('fetch', async () => new Response(body, { status, statusText }));
    const error: unknown = await streamPackRun('r', {}).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, message, detail: undefined });
  });

  it('treats an unreadable failure body as empty', async () => {
    const body = new ReadableStream({
      pull(controller) {
        controller.error(new Error('connection reset'));
      },
    });
    vi.stubGlobal(
      'fetch',
      async () => new Response(body, { status: 502, statusText: 'Bad Gateway' }),
    );
    await expect(streamPackRun('r', {})).rejects.toMatchObject({
      status: 502,
      message: 'Bad Gateway',
    });
  });

  it('fails on a reply without a body', async () => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 200 }));
    await expect(streamPackRun('r', {})).rejects.toMatchObject({
      name: 'ApiError',
      status: 0,
      message: 'stream has no body',
    });
  });

  it('passes on the abort error when aborted before the reply', async () => {
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) =>
      Promise.reject(init.signal?.reason as Error),
    );
    const controller = new AbortController();
    controller.abort();
    await expect(streamPackRun('r', {}, controller.signal)).rejects.toMatchObject({
      name: 'AbortError',
    });
  });
});

describe('streamPackRun ending', () => {
  it('completes normally when aborted while reading, with no further call', async () => {
    const event = (seq: number) =>
      `event: output\ndata: {"seq":${seq},"stream":"stdout","line":"l"}\n\n`;
    serveStream([event(1), event(2), event(3), event(4)]);
    const controller = new AbortController();
    const seen: number[] = [];
    await expect(
      streamPackRun(
        'r',
        {
          onEvent: (payload) => {
            seen.push(payload.seq);
            if (seen.length === 2) queueMicrotask(() => controller.abort());
          },
        },
        controller.signal,
      ),
    ).resolves.toBeUndefined();
    expect(seen).toEqual([1, 2]);
  });

  it('calls no handler after an abort made by a handler, even within the same chunk', async () => {
    const { cancelled } = serveStream([
      `event: output\ndata: ${hiJson}\n\nevent: output\ndata: ${hiJson}\n\n`,
      `event: output\ndata: ${hiJson}\n\n`,
    ]);
    const controller = new AbortController();
    let calls = 0;
    await streamPackRun(
      'r',
      {
        onEvent: () => {
          calls += 1;
          controller.abort();
        },
      },
      controller.signal,
    );
    expect(calls).toBe(1);
    expect(cancelled()).toBe(false);
  });

  it('fails with what a handler throws and stops the transfer', async () => {
    const { cancelled } = serveStream([`event: output\ndata: ${hiJson}\n\n`, 'more']);
    const thrown = new Error('view gone');
    await expect(
      streamPackRun('r', {
        onEvent: () => {
          throw thrown;
        },
      }),
    ).rejects.toBe(thrown);
    expect(cancelled()).toBe(true);
  });

  it('fails with a read error that is not an abort', async () => {
    const failure = new TypeError('network error');
    let sent = false;
    vi.stubGlobal('fetch', async () => {
      const body = new ReadableStream<Uint8Array>({
        pull(controller) {
          if (sent) controller.error(failure);
          else controller.enqueue(encoder.encode(`event: output\ndata: ${hiJson}\n\n`));
          sent = true;
        },
      });
      return new Response(body);
    });
    const { calls, handlers } = recordingHandlers();
    await expect(streamPackRun('r', handlers)).rejects.toBe(failure);
    expect(calls).toEqual([['output', hi]]);
  });

  // A service that never ends a block would make the reader buffer without
  // end; past the bound it stops reading, stops the transfer and says why.
  it('stops at an event block larger than 16 MiB', async () => {
    const mebibyte = new Uint8Array(1024 * 1024).fill(0x78);
    const { cancelled } = serveStream([
      'event: output\ndata: "',
      ...Array<Uint8Array>(17).fill(mebibyte),
    ]);
    await expect(streamPackRun('r', {})).rejects.toBeInstanceOf(EventBlockTooLargeError);
    expect(cancelled()).toBe(true);
  });
});
