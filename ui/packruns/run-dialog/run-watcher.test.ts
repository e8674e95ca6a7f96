import { describe, expect, it, vi } from 'vitest';

import { ApiError, type PackRunRecord } from '../../foundation/service/index.ts';
import type { streamPackRun } from '../../foundation/stream/stream-pack-run.ts';
import { RunWatcher, type RunWatcherEvents } from './run-watcher.ts';

// A stream that "finishes" sends the run's terminal event before it ends;
// one that "opens-and-ends" ends without it, as a cut connection does, and
// one that "prints-and-ends" sends a line first.
type StreamAttempt = 'finishes' | 'opens-and-ends' | 'prints-and-ends' | 'refused' | 'unreachable';
type RecordAnswer = string | 'unreachable' | 404 | 500;

/**
 * A watcher over scripted services: each stream attempt and each record read
 * takes the next answer of its list (the last one for good), and waits are
 * recorded instead of slept.
 */
function scripted(streams: StreamAttempt[], records: RecordAnswer[]) {
  const waits: number[] = [];
  const log: string[] = [];
  const next = <T>(list: T[]): T => (list.length > 1 ? (list.shift() as T) : (list[0] as T));
  const stream = (async (_runId, handlers, _signal, options) => {
    const attempt = next(streams);
    log.push(`stream ${attempt}`);
    if (attempt === 'unreachable') throw new TypeError('Load failed');
    if (attempt === 'refused') throw new ApiError(404, 'Run not found');
    options?.onOpen?.();
    if (attempt === 'prints-and-ends') handlers.onEvent?.({ seq: 1, stream: 'stdout', line: 'x' });
    if (attempt === 'finishes') handlers.onFinished?.({ status: 'finished', exit_code: 0 });
  }) as typeof streamPackRun;
  const getPackRun = async (): Promise<PackRunRecord> => {
    const answer = next(records);
    if (answer === 'unreachable') throw new TypeError('Load failed');
    if (answer === 404) throw new ApiError(404, 'Run not found');
    if (answer === 500) throw new ApiError(500, 'Internal Server Error');
    return { id: 'r1', pack_id: 'p', license_id: 'l', status: answer };
  };
  const events: RunWatcherEvents = {
    onLine: () => undefined,
    onBatch: () => undefined,
    onStreamOpened: () => log.push('opened'),
    onFinished: (payload) => log.push(`finished event ${payload.status}`),
    onFailed: (message) => log.push(`failed ${message}`),
    onRecord: (record) => log.push(`record ${record.status}`),
    onReconnecting: () => log.push('reconnecting'),
  };
  const stopAfterTwelve = { watcher: undefined as RunWatcher | undefined };
  const wait = vi.fn(async (milliseconds: number) => {
    waits.push(milliseconds);
    if (waits.length >= 12) stopAfterTwelve.watcher?.stop();
  });
  const watcher = new RunWatcher('r1', () => undefined, events, {
    streamPackRun: stream,
    getPackRun,
    wait,
  });
  stopAfterTwelve.watcher = watcher;
  return { watcher, waits, log };
}

describe('RunWatcher', () => {
  it('stops once the stream has sent the end and the record agrees', async () => {
    const { watcher, waits, log } = scripted(['finishes'], ['finished']);
    await watcher.watch();
    expect(log).toEqual([
      'stream finishes',
      'opened',
      'finished event finished',
      'record finished',
    ]);
    expect(waits).toEqual([]);
  });

  it('reads the rest of a run that ended while its stream was cut, at once and once', async () => {
    // The record said the run was over, and the dialog stopped there: the
    // lines after the cut never arrived.
    const { watcher, waits, log } = scripted(['opens-and-ends'], ['finished']);
    await watcher.watch();
    expect(log).toEqual([
      'stream opens-and-ends',
      'opened',
      'record finished',
      'stream opens-and-ends',
      'opened',
      'record finished',
    ]);
    expect(waits).toEqual([]);
  });

  // A stream the service accepts and closes at once used to start the pause
  // afresh each time, so such a service was asked twice a second forever.
  it.each(['unreachable', 'opens-and-ends'] as StreamAttempt[])(
    'backs off from half a second to eight while the run goes on without a stream that is %s',
    async (attempt) => {
      const { watcher, waits } = scripted([attempt], ['running']);
      await watcher.watch();
      expect(waits).toEqual([
        500, 1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000,
      ]);
    },
  );

  it('starts again from half a second once a stream has brought output', async () => {
    const streams: StreamAttempt[] = [
      'unreachable',
      'unreachable',
      'unreachable',
      'prints-and-ends',
      'unreachable',
    ];
    const { watcher, waits } = scripted(streams, [
      'running',
      'running',
      'running',
      'running',
      'finished',
    ]);
    await watcher.watch();
    expect(waits).toEqual([500, 1000, 2000, 500]);
  });

  it.each([
    {
      name: 'gives up when the service refuses the run outright',
      streams: ['refused'] as StreamAttempt[],
      records: [404] as RecordAnswer[],
      log: ['stream refused', 'failed Run not found'],
    },
    // A restarting service used to turn the dialog to "Error" with the
    // engine's "Load failed", and the running clock and Cancel went with it.
    {
      name: 'reconnects while the service cannot be reached or fails, and ends with the run',
      streams: ['unreachable', 'unreachable', 'finishes'] as StreamAttempt[],
      records: ['unreachable', 500, 'finished'] as RecordAnswer[],
      log: [
        'stream unreachable',
        'reconnecting',
        'stream unreachable',
        'reconnecting',
        'stream finishes',
        'opened',
        'finished event finished',
        'record finished',
      ],
    },
  ])('$name', async ({ streams, records, log: expected }) => {
    const { watcher, log } = scripted(streams, records);
    await watcher.watch();
    expect(log).toEqual(expected);
  });

  it('makes no request once stopped', async () => {
    const { watcher, log } = scripted(['opens-and-ends'], ['running']);
    watcher.stop();
    await watcher.watch();
    expect(log).toEqual([]);
  });
});
