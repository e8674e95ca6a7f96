// The code measured in both engines: the app's own run stream reader, fed a
// stream of small "output" events either from memory or over loopback HTTP.
import { API_BASE_URL } from '../../ui/foundation/config.ts';
import { EventStreamParser } from '../../ui/foundation/stream/event-stream-parser.ts';
import { streamPackRun } from '../../ui/foundation/stream/stream-pack-run.ts';

export function buildStream(events: number): Uint8Array {
  const parts: string[] = [];
  for (let seq = 1; seq <= events; seq += 1) {
    parts.push(
      `event: output\ndata: {"seq":${seq},"stream":"stdout","line":"line ${seq} of output"}\n\n`,
    );
  }
  return new TextEncoder().encode(parts.join(''));
}

export interface Measurement {
  readonly events: number;
  readonly seconds: number;
  readonly eventsPerSecond: number;
}

async function readAll(transport: typeof fetch): Promise<Measurement> {
  const realFetch = globalThis.fetch;
  globalThis.fetch = transport;
  let events = 0;
  let seqSum = 0;
  try {
    const started = performance.now();
    await streamPackRun('bench', {
      onEvent: (payload) => {
        events += 1;
        seqSum += payload.seq;
      },
    });
    const seconds = (performance.now() - started) / 1000;
    // The sum is checked so that no engine can skip the handler's work.
    if (seqSum !== (events * (events + 1)) / 2) throw new Error('events were lost or reordered');
    return { events, seconds, eventsPerSecond: events / seconds };
  } finally {
    globalThis.fetch = realFetch;
  }
}

/** Feeds `bytes` from memory in chunks of `chunkBytes` (all at once when 0). */
export function measureMemory(bytes: Uint8Array, chunkBytes: number): Promise<Measurement> {
  const size = chunkBytes > 0 ? chunkBytes : bytes.length;
  return readAll(async () => {
    let offset = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (offset >= bytes.length) {
          controller.close();
          return;
        }
        controller.enqueue(bytes.subarray(offset, offset + size));
        offset += size;
      },
    });
    return new Response(body, { status: 200 });
  });
}

/** Reads the stream from a local HTTP server through the real transport. */
export function measureHttp(streamUrl: string): Promise<Measurement> {
  const realFetch = globalThis.fetch;
  return readAll((input, init) =>
    realFetch(String(input).startsWith(API_BASE_URL) ? streamUrl : input, init),
  );
}

/** The framing alone, without the transport: the parser fed directly. */
export function measureParser(bytes: Uint8Array, chunkBytes: number): Measurement {
  const size = chunkBytes > 0 ? chunkBytes : bytes.length;
  let events = 0;
  const parser = new EventStreamParser((eventName, data) => {
    if (eventName === 'output') {
      JSON.parse(data);
      events += 1;
    }
  });
  const started = performance.now();
  for (let offset = 0; offset < bytes.length; offset += size) {
    parser.push(bytes.subarray(offset, offset + size));
  }
  const seconds = (performance.now() - started) / 1000;
  return { events, seconds, eventsPerSecond: events / seconds };
}

/** The transport alone: the reply body read to its end and discarded. */
export async function measureBodyRead(bytes: Uint8Array, chunkBytes: number): Promise<number> {
  const size = chunkBytes > 0 ? chunkBytes : bytes.length;
  let offset = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (offset >= bytes.length) controller.close();
      else controller.enqueue(bytes.subarray(offset, offset + size));
      offset += size;
    },
  });
  const started = performance.now();
  const reader = new Response(body).body?.getReader();
  if (reader === undefined) throw new Error('no body');
  for (;;) {
    const { done } = await reader.read();
    if (done) break;
  }
  return (performance.now() - started) / 1000;
}

/**
 * The transport alone over loopback HTTP: the reply body read to its end and
 * discarded, in seconds. It bounds what any reader can reach on this path.
 */
export async function measureHttpBodyRead(streamUrl: string): Promise<number> {
  const started = performance.now();
  const response = await fetch(streamUrl, { credentials: 'include' });
  const reader = response.body?.getReader();
  if (reader === undefined) throw new Error('no body');
  for (;;) {
    const { done } = await reader.read();
    if (done) break;
  }
  return (performance.now() - started) / 1000;
}

export interface Scenario {
  readonly name: string;
  readonly kind: 'memory' | 'http' | 'http-body';
  readonly chunkBytes?: number;
}

/**
 * One run of a scenario, as events per second of the same stream; the
 * body-only scenario divides the stream's event count by its reading time.
 */
export async function measureScenario(
  scenario: Scenario,
  bytes: Uint8Array,
  streamUrl: string,
  events: number,
): Promise<number> {
  switch (scenario.kind) {
    case 'http':
      return (await measureHttp(streamUrl)).eventsPerSecond;
    case 'http-body':
      return events / (await measureHttpBodyRead(streamUrl));
    case 'memory':
      return (await measureMemory(bytes, scenario.chunkBytes ?? 0)).eventsPerSecond;
  }
}
