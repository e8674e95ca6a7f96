import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  empty,
  eventStream,
  fakeService,
  json,
  liveStream,
  sseBlock,
  type RouteAnswer,
} from '../../testing/fake-service.ts';
import { RunPackDialog } from './RunPackDialog.tsx';
import { closeRunDialog, useRunDialogOpener, type RunRepeat } from './run-dialog-opener.ts';

const pack = { id: 'demo-hello', slug: 'demo-hello', name: 'Demo Hello' };
const BRIDGES = 'GET /v1/bridges';
const RUN = 'POST /v1/packs/demo-hello/run';
// The dialog asks for the batched form; these answers are line events, as a
// service that does not know the form sends, and the dialog reads them too.
const STREAM = 'GET /v1/pack-runs/r1/stream?form=batch';
const RECORD = 'GET /v1/pack-runs/r1';
const CANCEL = 'POST /v1/pack-runs/r1/cancel';

const bridge = (id: string, status: string, hostname = `host-${id}`) => ({
  id,
  hostname,
  status,
  last_seen_at: null,
});
const line = (seq: number, text: string, stream = 'stdout') =>
  sseBlock('output', { seq, stream, line: text }, seq);
const finished = (status: string, exitCode: number | null = 0, error: string | null = null) =>
  sseBlock('finished', { status, exit_code: exitCode, error });
const record = (status: string, extra: Record<string, unknown> = {}) =>
  json({ id: 'r1', pack_id: 'demo-hello', license_id: 'L1', status, ...extra });

function openDialog(
  props: { existingRunId?: string; licenseId?: string; repeat?: RunRepeat } = {},
) {
  const onClose = vi.fn();
  const view = render(
    <RunPackDialog pack={pack} licenseId={props.licenseId ?? 'L1'} onClose={onClose} {...props} />,
  );
  return { onClose, view };
}

const statusLine = () => screen.getByTestId('run-pack-status').textContent;
const logLines = () =>
  [...screen.getByTestId('run-pack-log').querySelectorAll('[data-stream]')].map(
    (element) => element.textContent,
  );

afterEach(() => {
  closeRunDialog();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('choosing a bridge', () => {
  it.each([
    { bridges: [], shows: 'run-pack-no-bridge' },
    {
      bridges: [bridge('a', 'offline'), bridge('b', 'connecting'), bridge('c', 'revoked')],
      shows: 'run-pack-no-bridge',
    },
    {
      bridges: [bridge('a', 'offline'), bridge('b', 'online', 'studio')],
      shows: 'run-pack-bridge-info',
    },
    {
      bridges: [bridge('a1b2c3d4e5', 'online', 'one'), bridge('f6', 'online', 'two')],
      shows: 'run-pack-bridge-select',
    },
  ])('with $bridges.length bridges shows $shows', async ({ bridges, shows }) => {
    fakeService({ [BRIDGES]: [json(bridges)] });
    openDialog();
    expect(await screen.findByTestId(shows)).toBeVisible();
    const submit = screen.getByTestId('run-pack-submit');
    if (shows === 'run-pack-no-bridge') {
      expect(screen.getByTestId(shows)).toHaveTextContent(
        'No online bridge daemon. Install or start the bridge from Settings → Bridge, then come back.',
      );
      expect(submit).toBeDisabled();
    } else {
      await waitFor(() => expect(submit).toBeEnabled());
    }
    if (shows === 'run-pack-bridge-info')
      expect(screen.getByTestId(shows)).toHaveTextContent('Bridge: studio');
    if (shows === 'run-pack-bridge-select') {
      const options = within(screen.getByTestId(shows)).getAllByRole('option');
      expect(options.map((option) => option.textContent)).toEqual(['one (a1b2c3d4)', 'two (f6)']);
      expect(screen.getByTestId(shows)).toHaveValue('a1b2c3d4e5');
    }
  });

  it('shows a failed bridge list and cannot run', async () => {
    fakeService({ [BRIDGES]: [json({ detail: 'boom' }, 500)] });
    openDialog();
    expect(await screen.findByTestId('run-pack-submit-error')).toBeVisible();
    expect(screen.getByTestId('run-pack-no-bridge')).toBeVisible();
    expect(screen.getByTestId('run-pack-submit')).toBeDisabled();
  });

  it('cannot run without a licence', async () => {
    fakeService({ [BRIDGES]: [json([bridge('a', 'online')])] });
    openDialog({ licenseId: '' });
    await screen.findByTestId('run-pack-bridge-info');
    expect(screen.getByTestId('run-pack-submit')).toBeDisabled();
  });
});

describe('starting a run', () => {
  it.each([
    { params: '', body: '{"license_id":"L1","bridge_instance_id":"b"}' },
    { params: '   ', body: '{"license_id":"L1","bridge_instance_id":"b"}' },
    { params: '{"a":1}', body: '{"license_id":"L1","bridge_instance_id":"b","params":{"a":1}}' },
  ])('sends params $params as $body', async ({ params, body }) => {
    const service = fakeService({
      [BRIDGES]: [json([bridge('b', 'online')])],
      [RUN]: [json({ run_id: 'r1' }, 201)],
      [STREAM]: [eventStream(finished('finished'))],
      [RECORD]: [record('finished', { exit_code: 0 })],
    });
    openDialog();
    await screen.findByTestId('run-pack-bridge-info');
    fireEvent.change(screen.getByTestId('run-pack-params'), { target: { value: params } });
    // A second press before the dialog has re-rendered starts no second run.
    const submit = screen.getByTestId('run-pack-submit');
    fireEvent.click(submit);
    fireEvent.click(submit);
    await screen.findByTestId('run-pack-summary');
    const posts = service.requests.filter((request) => request.method === 'POST');
    expect(posts.map((request) => [request.path, request.body])).toEqual([
      ['/v1/packs/demo-hello/run', body],
    ]);
  });

  it.each([
    ['{', 'invalid JSON'],
    ['[]', 'params must be a JSON object'],
  ])('refuses params %j with "%s"', async (text, error) => {
    fakeService({ [BRIDGES]: [json([bridge('b', 'online')])] });
    openDialog();
    await screen.findByTestId('run-pack-bridge-info');
    fireEvent.change(screen.getByTestId('run-pack-params'), { target: { value: text } });
    expect(screen.getByTestId('run-pack-params-error')).toHaveTextContent(error);
    expect(screen.getByTestId('run-pack-submit')).toBeDisabled();
  });

  it.each([
    [empty(503), 'Bridge offline — start your daemon from Settings, then retry.'],
    [json({ detail: 'Pack not licensed' }, 403), 'Pack not licensed'],
  ])('shows a refused run request: %s', async (answer: RouteAnswer, message) => {
    fakeService({ [BRIDGES]: [json([bridge('b', 'online')])], [RUN]: [answer] });
    const { onClose } = openDialog();
    await screen.findByTestId('run-pack-bridge-info');
    fireEvent.click(screen.getByTestId('run-pack-submit'));
    expect(await screen.findByTestId('run-pack-stream-error')).toHaveTextContent(message);
    expect(statusLine()).toBe('Error');
    expect(screen.queryByTestId('run-pack-elapsed')).toBeNull();
    fireEvent.click(screen.getByTestId('run-pack-dialog'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('watching a run', () => {
  it('shows the lines and the outcome of a finished run', async () => {
    fakeService({
      [BRIDGES]: [json([bridge('b', 'online')])],
      [RUN]: [json({ run_id: 'r1' }, 201)],
      [STREAM]: [
        eventStream(
          line(1, 'hello'),
          line(2, '<b>oops</b>', 'stderr'),
          finished('failed', 2, 'pack crashed'),
        ),
      ],
      [RECORD]: [record('failed', { exit_code: 2, error: 'pack crashed' })],
    });
    const { onClose } = openDialog();
    await screen.findByTestId('run-pack-bridge-info');
    fireEvent.click(screen.getByTestId('run-pack-submit'));
    const summary = await screen.findByTestId('run-pack-summary');
    expect(summary).toHaveTextContent('✕ Failed · exit 2pack crashed');
    await waitFor(() => expect(logLines()).toEqual(['hello', '<b>oops</b>']));
    const [out, err] = screen
      .getByTestId('run-pack-log')
      .querySelectorAll<HTMLElement>('[data-stream]');
    // The stylesheet colours a line by its stream; this engine resolves no
    // custom properties, so the colours themselves are checked in the real
    // window by the end-to-end run tests.
    expect(out).toHaveAttribute('data-stream', 'stdout');
    expect(err).toHaveAttribute('data-stream', 'stderr');
    expect(statusLine()).toMatch(/^Failed · \d+:\d\d$/);
    fireEvent.click(screen.getByTestId('run-pack-done'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('attaches to an existing run without asking for bridges, and cannot close meanwhile', async () => {
    const stream = liveStream();
    const service = fakeService({
      [STREAM]: [stream.answer],
      [RECORD]: [record('finished', { exit_code: 0 })],
    });
    const { onClose } = openDialog({ existingRunId: 'r1' });
    expect(statusLine()).toBe('Running · 0:00');
    expect(screen.getByTestId('run-pack-log')).toHaveTextContent('Waiting for output…');
    expect(screen.getByTestId('run-pack-close')).toBeDisabled();
    fireEvent.click(screen.getByTestId('run-pack-dialog'));
    expect(onClose).not.toHaveBeenCalled();
    act(() => stream.send(line(1, 'replayed'), finished('finished')));
    act(() => stream.end());
    expect(await screen.findByTestId('run-pack-summary')).toHaveTextContent('✓ Finished · exit 0');
    expect(service.count(BRIDGES)).toBe(0);
  });

  it('turns an error event into the outcome when the record says the run failed', async () => {
    fakeService({
      [STREAM]: [eventStream(sseBlock('error', { message: 'bridge lost' }))],
      [RECORD]: [record('failed')],
    });
    openDialog({ existingRunId: 'r1' });
    expect(await screen.findByTestId('run-pack-summary')).toHaveTextContent(/^✕ Failed$/);
    expect(screen.queryByTestId('run-pack-stream-error')).toBeNull();
  });

  it('keeps a finished event with a running status in the streaming phase', async () => {
    const stream = liveStream();
    fakeService({ [STREAM]: [stream.answer] });
    openDialog({ existingRunId: 'r1' });
    act(() => stream.send(finished('running', null)));
    await waitFor(() => expect(statusLine()).toMatch(/^Running · /));
    expect(screen.getByTestId('run-pack-cancel')).toBeVisible();
  });

  it('shows the service text of a refused stream', async () => {
    fakeService({
      [STREAM]: [json({ detail: 'Run not found' }, 404)],
      [RECORD]: [json({ detail: 'Run not found' }, 404)],
    });
    openDialog({ existingRunId: 'r1' });
    expect(await screen.findByTestId('run-pack-stream-error')).toHaveTextContent(/^Run not found$/);
    expect(statusLine()).toBe('Error · 0:00');
  });
});

describe('a lost stream and a cancel the service finishes later', () => {
  it('re-attaches after a dropped connection and shows no line twice', async () => {
    const first = liveStream();
    const service = fakeService({
      [STREAM]: [
        first.answer,
        // The service sends again a line the dialog already has.
        eventStream(line(2, 'two'), line(3, 'three'), finished('finished')),
      ],
      [RECORD]: [record('running'), record('finished', { exit_code: 0 })],
    });
    openDialog({ existingRunId: 'r1' });
    act(() => first.send(line(1, 'one'), line(2, 'two')));
    await waitFor(() => expect(logLines()).toEqual(['one', 'two']));
    act(() => first.drop());
    await waitFor(() => expect(statusLine()).toMatch(/^Reconnecting… · /));
    expect(screen.getByTestId('run-pack-cancel')).toBeVisible();
    expect(await screen.findByTestId('run-pack-summary', {}, { timeout: 3000 })).toHaveTextContent(
      '✓ Finished · exit 0',
    );
    await waitFor(() => expect(logLines()).toEqual(['one', 'two', 'three']));
    const streams = service.requests.filter((request) =>
      request.path.endsWith('/stream?form=batch'),
    );
    expect(streams.map((request) => request.headers.get('Last-Event-ID'))).toEqual([null, '2']);
    expect(service.count(CANCEL)).toBe(0);
  });

  it('follows a cancelled run until the service reports it over', async () => {
    const first = liveStream();
    const service = fakeService({
      [STREAM]: [first.answer, eventStream(finished('cancelled', 130))],
      [CANCEL]: [json({ id: 'r1', status: 'running' }, 202)],
      [RECORD]: [record('running'), record('cancelled', { exit_code: 130 })],
    });
    openDialog({ existingRunId: 'r1' });
    act(() => first.send(line(1, 'working')));
    await waitFor(() => expect(logLines()).toEqual(['working']));
    fireEvent.click(screen.getByTestId('run-pack-cancel'));
    expect(await screen.findByTestId('run-pack-summary', {}, { timeout: 3000 })).toHaveTextContent(
      '✕ Cancelled · exit 130',
    );
    expect(service.count(CANCEL)).toBe(1);
    expect(screen.getByTestId('run-pack-close')).toBeEnabled();
  });

  it('aborts the stream when the dialog goes, and never cancels the run', async () => {
    const stream = liveStream();
    const service = fakeService({ [STREAM]: [stream.answer], [RECORD]: [record('running')] });
    const { view } = openDialog({ existingRunId: 'r1' });
    await waitFor(() => expect(service.count(STREAM)).toBe(1));
    const signal = service.requests[0]?.signal;
    view.unmount();
    expect(signal?.aborted).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(service.count(CANCEL)).toBe(0);
    expect(service.count(RECORD)).toBe(0);
  });
});

describe('the elapsed clock', () => {
  it('ticks every 500 ms from the opening and stops at the outcome', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const stream = liveStream();
    fakeService({ [STREAM]: [stream.answer], [RECORD]: [record('finished', { exit_code: 0 })] });
    openDialog({ existingRunId: 'r1' });
    expect(screen.getByTestId('run-pack-elapsed')).toHaveTextContent('0:00');
    act(() => vi.advanceTimersByTime(65_500));
    expect(screen.getByTestId('run-pack-elapsed')).toHaveTextContent('1:05');
    act(() => {
      stream.send(finished('finished'));
      stream.end();
    });
    await screen.findByTestId('run-pack-summary');
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.getByTestId('run-pack-elapsed')).toHaveTextContent('1:05');
  });
});

describe('finding in the log', () => {
  it('opens on Ctrl+F, counts and marks the matches, and moves between them with Enter', async () => {
    fakeService({
      [STREAM]: [
        eventStream(
          line(1, 'build started'),
          line(2, 'Warning: disk nearly full', 'stderr'),
          line(3, 'step two'),
          line(4, 'warning again, and a warning'),
          finished('finished', 0),
        ),
      ],
      [RECORD]: [record('finished', { exit_code: 0 })],
    });
    openDialog({ existingRunId: 'r1' });
    await waitFor(() => expect(logLines()).toHaveLength(4));
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    const input = await screen.findByTestId('run-pack-find-input');
    expect(input).toHaveFocus();
    fireEvent.change(input, { target: { value: 'WARNING' } });
    const status = () => screen.getByTestId('run-pack-find-status').textContent;
    await waitFor(() => expect(status()).toBe('1 of 3'));
    const marks = () =>
      [...screen.getByTestId('run-pack-log').querySelectorAll('mark')].map((mark) => [
        mark.textContent,
        mark.classList.contains('run-log-match-current'),
      ]);
    expect(marks()).toEqual([
      ['Warning', true],
      ['warning', false],
      ['warning', false],
    ]);
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(status()).toBe('3 of 3'));
    expect(marks().map(([, current]) => current)).toEqual([false, false, true]);
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    await waitFor(() => expect(status()).toBe('2 of 3'));

    fireEvent.change(input, { target: { value: 'absent' } });
    await waitFor(() => expect(status()).toBe('No matches'));
    expect(marks()).toEqual([]);
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByTestId('run-pack-find-input')).toBeNull();
  });
});

describe('hiding a running run', () => {
  it('closes the dialog and its stream without cancelling the run', async () => {
    const stream = liveStream();
    const service = fakeService({ [STREAM]: [stream.answer], [RECORD]: [record('running')] });
    const { onClose, view } = openDialog({ existingRunId: 'r1' });
    await waitFor(() => expect(service.count(STREAM)).toBe(1));
    fireEvent.click(screen.getByTestId('run-pack-hide'));
    expect(onClose).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(service.requests[0]?.signal?.aborted).toBe(true);
    expect(service.count(CANCEL)).toBe(0);
  });

  it('counts a reopened run from its own start, and a finished one by how long it took', async () => {
    const started = new Date(Date.now() - 55_000).toISOString();
    const stream = liveStream();
    fakeService({
      [STREAM]: [stream.answer],
      [RECORD]: [record('running', { started_at: started })],
    });
    openDialog({ existingRunId: 'r1' });
    act(() => stream.end());
    await waitFor(() => expect(screen.getByTestId('run-pack-elapsed')).toHaveTextContent('0:55'));
    cleanup();
    vi.unstubAllGlobals();

    fakeService({
      [STREAM]: [eventStream(finished('finished', 0))],
      [RECORD]: [
        record('finished', {
          started_at: '2026-12-01T10:00:00Z',
          finished_at: '2026-12-01T10:02:05Z',
          exit_code: 0,
        }),
      ],
    });
    openDialog({ existingRunId: 'r1' });
    await screen.findByTestId('run-pack-summary');
    expect(screen.getByTestId('run-pack-elapsed')).toHaveTextContent('2:05');
  });
});

describe('running again', () => {
  const greeting = { greeting: 'hi', times: 2 };
  const body = (bridgeId: string, params?: unknown) =>
    JSON.stringify({
      license_id: 'L1',
      bridge_instance_id: bridgeId,
      ...(params === undefined ? {} : { params }),
    });

  it.each([
    {
      name: 'its bridge online: starts at once there',
      bridges: [bridge('b1', 'online'), bridge('b7', 'online')],
      repeat: { params: greeting, bridgeId: 'b7' },
      sent: body('b7', greeting),
    },
    {
      name: 'no parameters: sends none',
      bridges: [bridge('b7', 'online')],
      repeat: { params: null, bridgeId: 'b7' },
      sent: body('b7'),
    },
    {
      name: 'its bridge offline: asks, with the parameters filled in',
      bridges: [bridge('b7', 'offline'), bridge('b1', 'online')],
      repeat: { params: greeting, bridgeId: 'b7' },
      asks: 'run-pack-bridge-info',
      sent: body('b1', greeting),
    },
    {
      name: 'its bridge unknown to the service: asks',
      bridges: [bridge('b1', 'online'), bridge('b2', 'online')],
      repeat: { params: greeting, bridgeId: 'gone' },
      asks: 'run-pack-bridge-select',
      sent: body('b1', greeting),
    },
  ])('$name', async ({ bridges, repeat, asks, sent }) => {
    const service = fakeService({
      [BRIDGES]: [json(bridges)],
      [RUN]: [json({ run_id: 'r1' }, 201)],
      [STREAM]: [eventStream(finished('finished'))],
      [RECORD]: [record('finished', { exit_code: 0 })],
    });
    openDialog({ repeat });
    if (asks !== undefined) {
      expect(await screen.findByTestId(asks)).toBeVisible();
      const field = screen.getByTestId('run-pack-params') as HTMLTextAreaElement;
      expect(JSON.parse(field.value)).toEqual(repeat.params);
      expect(service.count(RUN)).toBe(0);
      fireEvent.click(screen.getByTestId('run-pack-submit'));
    } else {
      expect(statusLine()).toBe('Starting…');
    }
    await screen.findByTestId('run-pack-summary');
    expect(screen.queryByTestId('run-pack-submit')).toBeNull();
    const posts = service.requests.filter((request) => request.method === 'POST');
    expect(posts.map((request) => [request.path, request.body])).toEqual([
      ['/v1/packs/demo-hello/run', sent],
    ]);
  });

  it('asks for a bridge when the bridge list cannot be read', async () => {
    const service = fakeService({ [BRIDGES]: [json({ detail: 'boom' }, 500)] });
    openDialog({ repeat: { params: greeting, bridgeId: 'b7' } });
    expect(await screen.findByTestId('run-pack-submit-error')).toHaveTextContent('boom');
    expect(screen.getByTestId('run-pack-no-bridge')).toBeVisible();
    expect(service.count(RUN)).toBe(0);
  });

  it.each([
    { status: 'finished', exitCode: 0 },
    { status: 'failed', exitCode: 2 },
    { status: 'cancelled', exitCode: 130 },
  ])(
    'offers "Run again" after a $status run and asks for its pack, parameters and bridge',
    async ({ status, exitCode }) => {
      const stream = liveStream();
      fakeService({
        [STREAM]: [stream.answer],
        [RECORD]: [
          record(status, {
            exit_code: exitCode,
            license_id: 'L9',
            params: greeting,
            bridge_instance_id: 'b7',
          }),
        ],
      });
      openDialog({ existingRunId: 'r1' });
      act(() => stream.send(line(1, 'working')));
      await waitFor(() => expect(logLines()).toEqual(['working']));
      expect(screen.queryByTestId('run-pack-rerun')).toBeNull();
      act(() => {
        stream.send(finished(status, exitCode));
        stream.end();
      });
      await screen.findByTestId('run-pack-summary');
      await waitFor(() =>
        expect(screen.getByTestId('run-pack-summary')).toHaveTextContent(`exit ${exitCode}`),
      );
      fireEvent.click(await screen.findByTestId('run-pack-rerun'));
      await waitFor(() =>
        expect(useRunDialogOpener.getState().request).toEqual({
          pack,
          licenseId: 'L9',
          repeat: { params: greeting, bridgeId: 'b7' },
        }),
      );
    },
  );

  it('says so when the run to repeat cannot be read', async () => {
    fakeService({
      [STREAM]: [eventStream(finished('finished'))],
      [RECORD]: [json({ detail: 'The service is busy' }, 500)],
    });
    openDialog({ existingRunId: 'r1' });
    await screen.findByTestId('run-pack-summary');
    fireEvent.click(screen.getByTestId('run-pack-rerun'));
    expect(await screen.findByTestId('run-pack-rerun-error')).toHaveTextContent(
      'The service is busy',
    );
    expect(useRunDialogOpener.getState().request).toBeUndefined();
  });
});
