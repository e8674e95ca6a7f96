import { afterEach, describe, expect, it, vi } from 'vitest';

import { streamPackRun } from './stream-pack-run.ts';
import type { RunStreamHandlers } from './stream-pack-run.ts';

type Call = [string, unknown];

/**
 * A stream that exercises every framing rule at once, built together with the
 * handler calls it must produce: output lines with characters of two, three
 * and four bytes, both line ends, comments, ignored fields, data split over
 * lines, blocks to drop, and an unfinished block at the end.
 */
function buildFixture(): { text: string; calls: Call[] } {
  const samples = ['plain', 'café', '漢字テスト', 'emoji 😀🎉', 'mixed é漢😀 end', ''];
  let text = ': stream opened\n\n';
  const calls: Call[] = [];
  for (let seq = 1; seq <= 120; seq += 1) {
    const payload = {
      seq,
      stream: seq % 7 === 0 ? 'stderr' : 'stdout',
      line: `${seq} ${samples[seq % samples.length]}`,
    };
    const end = seq % 3 === 0 ? '\r\n' : '\n';
    if (seq % 10 === 0) {
      // Data split over two lines between two JSON members: the joining line
      // feed is white space to JSON, so the block still parses.
      const head = `{"seq":${seq},"stream":"${payload.stream}",`;
      const tail = `"line":${JSON.stringify(payload.line)}}`;
      text += `id: ${seq}${end}event: output${end}data: ${head}${end}data:${tail}${end}${end}`;
    } else {
      text += `event: output${end}: note ${seq}${end}data: ${JSON.stringify(payload)}${end}${end}`;
    }
    calls.push(['output', payload]);
    if (seq % 17 === 0)
      text += `event: progress\ndata: {"seq":${seq}}\n\nevent: output\ndata: {broken\n\n`;
    if (seq % 25 === 0) text += `event: error\ndata: {"message":\ndata:  "pause ${seq} ✓"}\n\n`;
    if (seq % 25 === 0) calls.push(['error', { message: `pause ${seq} ✓` }]);
  }
  text += 'event: finished\r\ndata: {"status":"finished","exit_code":0}\r\n\r\n';
  calls.push(['finished', { status: 'finished', exit_code: 0 }]);
  text += 'event: output\ndata: {"seq":999,"stream":"stdout","line":"never"}\n';
  return { text, calls };
}

/** A small deterministic generator, so that a failing split can be replayed. */
function mulberry32(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Chunk sizes mix single bytes with runs of up to a few hundred bytes. */
function randomSplit(bytes: Uint8Array, random: () => number): Uint8Array[] {
  const chunks: Uint8Array[] = [];
  let from = 0;
  while (from < bytes.length) {
    const size = random() < 0.3 ? 1 : 1 + Math.floor(random() * random() * 400);
    chunks.push(bytes.subarray(from, from + size));
    from += size;
  }
  return chunks;
}

async function callsFor(chunks: readonly Uint8Array[]): Promise<Call[]> {
  vi.stubGlobal('fetch', async () => {
    let index = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const next = chunks[index];
        index += 1;
        if (next === undefined) controller.close();
        else controller.enqueue(next);
      },
    });
    return new Response(body);
  });
  const calls: Call[] = [];
  const handlers: RunStreamHandlers = {
    onEvent: (payload) => calls.push(['output', payload]),
    onFinished: (payload) => calls.push(['finished', payload]),
    onError: (payload) => calls.push(['error', payload]),
  };
  await streamPackRun('run-prop', handlers);
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('streamPackRun chunking', () => {
  const { text, calls } = buildFixture();
  const bytes = new TextEncoder().encode(text);

  it('gives the expected calls for the whole stream in one chunk', async () => {
    expect(calls.length).toBeGreaterThan(100);
    await expect(callsFor([bytes])).resolves.toEqual(calls);
  });

  it('gives the same calls one byte at a time', async () => {
    const single = Array.from(bytes, (_, index) => bytes.subarray(index, index + 1));
    await expect(callsFor(single)).resolves.toEqual(calls);
  });

  it('gives the same calls for 1,000 random splits', async () => {
    const random = mulberry32(0x5eed);
    for (let run = 0; run < 1000; run += 1) {
      const chunks = randomSplit(bytes, random);
      const got = await callsFor(chunks);
      if (JSON.stringify(got) !== JSON.stringify(calls)) {
        // Name the failing split so that it can be replayed.
        expect({ run, sizes: chunks.map((chunk) => chunk.length), got }).toEqual({
          run,
          sizes: [],
          got: calls,
        });
      }
    }
  });
});
