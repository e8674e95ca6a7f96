import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PackRunRecord } from '../../foundation/service/index.ts';
import { fakeService, heldReply, json } from '../../testing/fake-service.ts';
import type { RouteAnswer } from '../../testing/fake-service.ts';
import { RunDialogHost } from '../run-dialog/RunDialogHost.tsx';
import { closeRunDialog, noteRunActivity } from '../run-dialog/run-dialog-opener.ts';
import { RunsView } from './RunsView.tsx';
import { serviceUnreachableMessage } from '../../foundation/service/index.ts';

// The dialog streams from the service; here it only has to show what it was given.
vi.mock('../run-dialog/RunPackDialog.tsx', () => ({
  RunPackDialog: (props: {
    pack: { id: string; name: string; slug?: string };
    licenseId: string;
    existingRunId?: string;
    repeat?: unknown;
    onClose: () => void;
  }) => (
    <div data-testid="run-pack-dialog">
      {JSON.stringify({
        pack: props.pack,
        licenseId: props.licenseId,
        run: props.existingRunId,
        repeat: props.repeat,
      })}
      <button type="button" onClick={props.onClose}>
        close-dialog
      </button>
    </div>
  ),
}));

const RUNS = 'GET /v1/pack-runs';

function run(id: string, fields: Partial<PackRunRecord> = {}): PackRunRecord {
  return {
    id,
    pack_id: `pack-${id}`,
    license_id: `lic-${id}`,
    status: 'finished',
    exit_code: 0,
    started_at: '2026-03-01T12:00:00Z',
    ...fields,
  };
}

const page = (items: PackRunRecord[], nextCursor: string | null = null) =>
  json({ items, next_cursor: nextCursor });

const rowIds = () =>
  screen.queryAllByTestId(/^pack-run-row-/).map((row) => row.getAttribute('data-testid'));

function showRuns(routes: Record<string, RouteAnswer[]>) {
  const service = fakeService(routes);
  render(
    <>
      <RunsView />
      <RunDialogHost />
    </>,
  );
  return { service, user: userEvent.setup() };
}

afterEach(() => {
  closeRunDialog();
  vi.unstubAllGlobals();
});

describe('first page', () => {
  it('shows "Loading…", then one row per run with its pack, time and status', async () => {
    const reply = heldReply();
    showRuns({ [RUNS]: [reply.answer] });
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    expect(screen.queryByTestId('pack-runs-empty')).not.toBeInTheDocument();
    const failed = run('r2', {
      status: 'failed',
      exit_code: 2,
      started_at: null,
      created_at: null,
    });
    await act(async () => reply.release(await page([run('r1'), failed])()));
    expect(screen.queryByText('Loading…')).not.toBeInTheDocument();
    expect(rowIds()).toEqual(['pack-run-row-r1', 'pack-run-row-r2']);
    const row = screen.getByTestId('pack-run-row-r2');
    expect(within(row).getByText('pack-r2')).toBeInTheDocument();
    expect(within(row).getByText('—')).toBeInTheDocument();
    expect(within(row).getByText('Failed · 2')).toHaveStyle({ color: '#e05252' });
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
  });

  it.each([
    { name: 'a bare list', answer: json([run('r1')]), rows: ['pack-run-row-r1'] },
    { name: 'a page without items', answer: json({ next_cursor: null }), rows: [] },
    { name: 'an empty page', answer: page([]), rows: [] },
  ])('takes $name with no "Load more"', async ({ answer, rows }) => {
    showRuns({ [RUNS]: [answer] });
    await screen.findByTestId('pack-runs-status-filter');
    await vi.waitFor(() => expect(screen.queryByText('Loading…')).not.toBeInTheDocument());
    expect(rowIds()).toEqual(rows);
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
    if (rows.length === 0) {
      expect(screen.getByTestId('pack-runs-empty')).toHaveTextContent(
        'No pack runs yet. Kick one off from the Packs tab.',
      );
    }
  });

  it('lists "All statuses" and then every run status by its label', async () => {
    showRuns({ [RUNS]: [page([])] });
    const options = within(screen.getByTestId('pack-runs-status-filter')).getAllByRole('option');
    expect(options.map((option) => [option.getAttribute('value'), option.textContent])).toEqual([
      ['', 'All statuses'],
      ['queued', 'Queued'],
      ['dispatching', 'Dispatching'],
      ['running', 'Running'],
      ['finished', 'Finished'],
      ['failed', 'Failed'],
      ['cancelled', 'Cancelled'],
      ['error', 'Error'],
    ]);
    await screen.findByTestId('pack-runs-empty');
  });
});

describe('status filter', () => {
  it('asks with status=failed, keeps the old rows under "Loading…", and back without a query', async () => {
    const failedPage = heldReply();
    const { service, user } = showRuns({
      [RUNS]: [page([run('r1')]), page([run('r3')])],
      [`${RUNS}?status=failed`]: [failedPage.answer],
    });
    await screen.findByTestId('pack-run-row-r1');
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'failed');
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    expect(rowIds()).toEqual(['pack-run-row-r1']);
    await act(async () => failedPage.release(await page([run('r2', { status: 'failed' })])()));
    expect(rowIds()).toEqual(['pack-run-row-r2']);
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), '');
    await screen.findByTestId('pack-run-row-r3');
    expect(service.requests.map((request) => request.path)).toEqual([
      '/v1/pack-runs',
      '/v1/pack-runs?status=failed',
      '/v1/pack-runs',
    ]);
  });

  // Requests are not cancelled: the first filter's late reply must not
  // replace the rows of the filter chosen after it.
  it('drops the reply of a filter that was left before it arrived', async () => {
    const allRuns = heldReply();
    const { user } = showRuns({
      [RUNS]: [allRuns.answer],
      [`${RUNS}?status=running`]: [page([run('r2', { status: 'running' })])],
    });
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'running');
    await screen.findByTestId('pack-run-row-r2');
    await act(async () => allRuns.release(await page([run('r1')], 'next')()));
    expect(rowIds()).toEqual(['pack-run-row-r2']);
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
  });
});

describe('further pages', () => {
  it('sends the cursor after the status, appends the runs, and keeps twice-listed runs', async () => {
    const more = heldReply();
    const { service, user } = showRuns({
      [`${RUNS}?status=finished`]: [page([run('r1')], 'abc')],
      [`${RUNS}?status=finished&cursor=abc`]: [more.answer],
      [RUNS]: [page([])],
    });
    await screen.findByTestId('pack-runs-empty');
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'finished');
    await user.click(await screen.findByTestId('pack-runs-load-more'));
    const loadMore = screen.getByTestId('pack-runs-load-more');
    expect(loadMore).toHaveTextContent('Loading…');
    expect(loadMore).toBeDisabled();
    await act(async () => more.release(await page([run('r1'), run('r2')])()));
    expect(rowIds()).toEqual(['pack-run-row-r1', 'pack-run-row-r1', 'pack-run-row-r2']);
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
    expect(service.count(`${RUNS}?status=finished&cursor=abc`)).toBe(1);
  });

  it('drops a further page whose filter was left while it loaded', async () => {
    const more = heldReply();
    const { user } = showRuns({
      [RUNS]: [page([run('r1')], 'abc')],
      [`${RUNS}?cursor=abc`]: [more.answer],
      [`${RUNS}?status=error`]: [page([run('r9', { status: 'error' })])],
    });
    await user.click(await screen.findByTestId('pack-runs-load-more'));
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'error');
    await screen.findByTestId('pack-run-row-r9');
    await act(async () => more.release(await page([run('r2')], 'def')()));
    expect(rowIds()).toEqual(['pack-run-row-r9']);
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
  });

  it('shows a failed further page above the list and retries the same cursor', async () => {
    const { service, user } = showRuns({
      [RUNS]: [page([run('r1')], 'abc')],
      [`${RUNS}?cursor=abc`]: [json({ detail: 'Cursor expired' }, 500), page([run('r2')])],
    });
    await user.click(await screen.findByTestId('pack-runs-load-more'));
    expect(await screen.findByTestId('pack-runs-error')).toHaveTextContent('Cursor expired');
    expect(rowIds()).toEqual(['pack-run-row-r1']);
    await user.click(screen.getByTestId('pack-runs-load-more'));
    await screen.findByTestId('pack-run-row-r2');
    expect(screen.queryByTestId('pack-runs-error')).not.toBeInTheDocument();
    expect(service.count(`${RUNS}?cursor=abc`)).toBe(2);
  });

  // Regression: an empty cursor went back without its key and fetched the
  // first page again as if it were more.
  it('takes an empty next cursor as the last page', async () => {
    showRuns({ [RUNS]: [page([run('r1')], '')] });
    await screen.findByTestId('pack-run-row-r1');
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
  });
});

describe('failed first page', () => {
  it('keeps the rows from before, hides "Load more", and another filter tries again', async () => {
    const { user } = showRuns({
      [RUNS]: [page([run('r1')], 'abc')],
      [`${RUNS}?status=queued`]: [json({ detail: 'Database is locked' }, 503)],
      [`${RUNS}?status=running`]: [page([])],
    });
    await screen.findByTestId('pack-runs-load-more');
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'queued');
    expect(await screen.findByTestId('pack-runs-error')).toHaveTextContent('Database is locked');
    expect(screen.getByTestId('pack-runs-error')).toHaveAttribute('role', 'alert');
    expect(rowIds()).toEqual(['pack-run-row-r1']);
    expect(screen.queryByTestId('pack-runs-load-more')).not.toBeInTheDocument();
    expect(screen.queryByTestId('pack-runs-empty')).not.toBeInTheDocument();
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'running');
    await screen.findByTestId('pack-runs-empty');
    expect(screen.queryByTestId('pack-runs-error')).not.toBeInTheDocument();
  });

  // Regression: this showed the engine's bare "Load failed", which names no cause.
  it('names the service and its address when it cannot be reached', async () => {
    showRuns({});
    expect(await screen.findByTestId('pack-runs-error')).toHaveTextContent(
      serviceUnreachableMessage(),
    );
    expect(screen.queryByTestId('pack-runs-empty')).not.toBeInTheDocument();
  });
});

describe('what a row says', () => {
  it('names the pack, or its id when the service knows no name, with duration and bridge host', async () => {
    const named = run('r1', {
      pack_name: 'Demo: Echo',
      bridge_hostname: 'studio',
      started_at: '2026-03-01T12:00:00Z',
      finished_at: '2026-03-01T12:01:05Z',
    });
    const unnamed = run('r2', { pack_name: null, bridge_hostname: null, finished_at: null });
    showRuns({ [RUNS]: [page([named, unnamed])] });
    const first = await screen.findByTestId('pack-run-row-r1');
    expect(within(first).getByTestId('run-row-pack')).toHaveTextContent('Demo: Echo');
    expect(within(first).getByTestId('run-row-duration')).toHaveTextContent('1:05');
    expect(within(first).getByTestId('run-row-bridge')).toHaveTextContent('studio');
    const second = screen.getByTestId('pack-run-row-r2');
    expect(within(second).getByTestId('run-row-pack')).toHaveTextContent('pack-r2');
    // A finished run without an end has no length to show, and no host is no host.
    expect(within(second).queryByTestId('run-row-duration')).not.toBeInTheDocument();
    expect(within(second).queryByTestId('run-row-bridge')).not.toBeInTheDocument();
  });

  it("counts a running run's duration up while the view is open", async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date('2026-03-01T12:00:55Z'));
    try {
      const running = run('r1', {
        status: 'running',
        exit_code: null,
        started_at: '2026-03-01T12:00:00Z',
      });
      fakeService({ [RUNS]: [page([running])] });
      render(<RunsView />);
      const row = await screen.findByTestId('pack-run-row-r1');
      expect(within(row).getByTestId('run-row-duration')).toHaveTextContent('0:55');
      act(() => vi.advanceTimersByTime(10_000));
      expect(within(row).getByTestId('run-row-duration')).toHaveTextContent('1:05');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('running a row again', () => {
  it('asks the dialog for the same pack, parameters and bridge, and does not open the old run', async () => {
    const earlier = run('r2', {
      pack_name: 'Demo: Echo',
      bridge_instance_id: 'bridge-7',
      params: { greeting: 'hi', times: 2 },
    });
    const { user } = showRuns({ [RUNS]: [page([run('r1'), earlier])] });
    const row = (await screen.findByTestId('pack-run-row-r2')).parentElement as HTMLElement;
    await user.click(within(row).getByTestId('run-row-rerun'));
    expect(screen.getAllByTestId('run-pack-dialog')).toHaveLength(1);
    expect(JSON.parse(screen.getByTestId('run-pack-dialog').firstChild?.textContent ?? '')).toEqual(
      {
        pack: { id: 'pack-r2', slug: 'pack-r2', name: 'Demo: Echo' },
        licenseId: 'lic-r2',
        repeat: { params: { greeting: 'hi', times: 2 }, bridgeId: 'bridge-7' },
      },
    );
  });
});

describe('runs this window starts', () => {
  // Regression: a run started again from a row did not appear in the list
  // until the view was left and opened again.
  it("reads the chosen filter's first page again when the window starts or ends a run", async () => {
    const { service, user } = showRuns({
      [RUNS]: [page([run('r1')]), page([run('r2'), run('r1')])],
      [`${RUNS}?status=finished`]: [page([run('r1')]), page([run('r3'), run('r1')])],
    });
    await screen.findByTestId('pack-run-row-r1');
    act(() => noteRunActivity());
    await screen.findByTestId('pack-run-row-r2');
    expect(rowIds()).toEqual(['pack-run-row-r2', 'pack-run-row-r1']);
    await user.selectOptions(screen.getByTestId('pack-runs-status-filter'), 'finished');
    await waitFor(() => expect(screen.queryByText('Loading…')).not.toBeInTheDocument());
    expect(rowIds()).toEqual(['pack-run-row-r1']);
    act(() => noteRunActivity());
    await screen.findByTestId('pack-run-row-r3');
    expect(service.requests.map((request) => request.path)).toEqual([
      '/v1/pack-runs',
      '/v1/pack-runs',
      '/v1/pack-runs?status=finished',
      '/v1/pack-runs?status=finished',
    ]);
  });
});

describe('opening a run', () => {
  it('opens the dialog attached to the run, titled by its pack id, and clears it on close', async () => {
    const { user } = showRuns({ [RUNS]: [page([run('r1'), run('r2')])] });
    await user.click(await screen.findByTestId('pack-run-row-r2'));
    expect(JSON.parse(screen.getByTestId('run-pack-dialog').firstChild?.textContent ?? '')).toEqual(
      {
        pack: { id: 'pack-r2', slug: 'pack-r2', name: 'pack-r2' },
        licenseId: 'lic-r2',
        run: 'r2',
      },
    );
    await user.click(screen.getByText('close-dialog'));
    expect(screen.queryByTestId('run-pack-dialog')).not.toBeInTheDocument();
  });
});
