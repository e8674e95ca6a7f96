import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryRouter, Route, Routes, useLocation } from '../../foundation/routing/router.ts';
import type { PackRunRecord } from '../../foundation/service/index.ts';
import { fakeService, json, unreachable, type RouteAnswer } from '../../testing/fake-service.ts';
import { noteRunActivity, useRunDialogOpener } from '../run-dialog/run-dialog-opener.ts';
import { RunsInProgressBox } from './RunsInProgressBox.tsx';
import { RUNS_IN_PROGRESS_REFRESH_MILLISECONDS } from './use-runs-in-progress.ts';

const QUEUED = 'GET /v1/pack-runs?status=queued';
const DISPATCHING = 'GET /v1/pack-runs?status=dispatching';
const RUNNING = 'GET /v1/pack-runs?status=running';
const LICENCES = 'GET /v1/licenses';

const NOW = Date.parse('2026-03-01T12:10:00Z');

function run(id: string, fields: Partial<PackRunRecord> = {}): PackRunRecord {
  return {
    id,
    pack_id: 'pack-alpha',
    license_id: 'lic-alpha',
    status: 'running',
    created_at: '2026-03-01T12:00:00Z',
    started_at: '2026-03-01T12:08:55Z',
    ...fields,
  };
}

const page = (items: PackRunRecord[], nextCursor: string | null = null) =>
  json({ items, next_cursor: nextCursor });

const NONE: RouteAnswer[] = [page([])];

function Path() {
  return <p data-testid="path">{useLocation().pathname}</p>;
}

function showBox(routes: Record<string, RouteAnswer[]>) {
  const service = fakeService({
    [QUEUED]: NONE,
    [DISPATCHING]: NONE,
    [RUNNING]: NONE,
    [LICENCES]: [
      json([{ id: 'lic-alpha', pack: { id: 'pack-alpha', slug: 'alpha', name: 'Alpha report' } }]),
    ],
    ...routes,
  });
  render(
    <MemoryRouter initialEntries={['/']}>
      <RunsInProgressBox />
      <button type="button">elsewhere</button>
      <Routes>
        <Route path="*" element={<Path />} />
      </Routes>
    </MemoryRouter>,
  );
  return { service, user: userEvent.setup() };
}

const box = () => screen.getByTestId('runs-in-progress');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
  useRunDialogOpener.setState({ request: undefined, serial: 0, runActivity: 0 });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('runs in progress box', () => {
  it.each([
    { runs: [], text: '0', label: '0 runs in progress' },
    { runs: [run('r1')], text: '1', label: '1 runs in progress' },
    { runs: [run('r1'), run('r2')], text: '2', label: '2 runs in progress' },
  ])('reads $label', async ({ runs, text, label }) => {
    showBox({ [RUNNING]: [page(runs)] });
    expect(await screen.findByRole('button', { name: label })).toHaveTextContent(text);
  });

  it('counts all three statuses over every page, and a run seen under two statuses once', async () => {
    const { service } = showBox({
      [QUEUED]: [page([run('q1', { status: 'queued' })])],
      [DISPATCHING]: [page([run('d1', { status: 'dispatching' })])],
      [RUNNING]: [page([run('r1')], 'c2')],
      'GET /v1/pack-runs?status=running&cursor=c2': [
        // q1 started between the two reads.
        page([run('r2'), run('q1')]),
      ],
    });
    expect(await screen.findByRole('button', { name: '4 runs in progress' })).toBeInTheDocument();
    expect(service.count(QUEUED)).toBe(1);
  });

  it('reads again at once when this window starts or ends a run, and keeps its count when a read fails', async () => {
    const { service } = showBox({ [RUNNING]: [page([]), page([run('r1')]), unreachable] });
    await screen.findByRole('button', { name: '0 runs in progress' });
    act(() => noteRunActivity());
    expect(await screen.findByRole('button', { name: '1 runs in progress' })).toBeInTheDocument();
    act(() => noteRunActivity());
    await vi.waitFor(() => expect(service.count(RUNNING)).toBe(3));
    expect(box()).toHaveAccessibleName('1 runs in progress');
  });

  it('reads again on its timer only while the window is visible, and when it becomes visible', async () => {
    let visibility: DocumentVisibilityState = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    const { service } = showBox({ [RUNNING]: [page([]), page([run('r1')]), page([])] });
    await screen.findByRole('button', { name: '0 runs in progress' });
    act(() => vi.advanceTimersByTime(RUNS_IN_PROGRESS_REFRESH_MILLISECONDS));
    expect(await screen.findByRole('button', { name: '1 runs in progress' })).toBeInTheDocument();

    visibility = 'hidden';
    act(() => vi.advanceTimersByTime(RUNS_IN_PROGRESS_REFRESH_MILLISECONDS * 3));
    expect(service.count(RUNNING)).toBe(2);

    visibility = 'visible';
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(await screen.findByRole('button', { name: '0 runs in progress' })).toBeInTheDocument();
    expect(service.count(RUNNING)).toBe(3);
  });

  it('opens run history when no run is in progress', async () => {
    const { user } = showBox({});
    await user.click(await screen.findByRole('button', { name: '0 runs in progress' }));
    expect(screen.getByTestId('path')).toHaveTextContent('/runs');
    expect(screen.queryByTestId('runs-in-progress-list')).not.toBeInTheDocument();
  });

  it('lists the runs with pack, status and elapsed time, and opens the chosen run in the dialog', async () => {
    const { user } = showBox({
      [QUEUED]: [page([run('q1', { status: 'queued', pack_id: 'pack-gone', started_at: null })])],
      [RUNNING]: [page([run('r1', { created_at: '2026-03-01T11:00:00Z' })])],
    });
    await user.click(await screen.findByRole('button', { name: '2 runs in progress' }));
    const list = screen.getByTestId('runs-in-progress-list');
    expect(box()).toHaveAttribute('aria-expanded', 'true');
    // Newest first; a pack the user no longer holds is named by its id; a queued run counts from its creation.
    await within(list).findByText('Alpha report');
    expect(
      within(list)
        .getAllByTestId('runs-in-progress-run')
        .map((row) => row.textContent),
    ).toEqual(['pack-goneQueued10:00', 'Alpha reportRunning1:05']);

    await user.click(within(list).getByText('Alpha report'));
    expect(useRunDialogOpener.getState().request).toEqual({
      pack: { id: 'pack-alpha', slug: 'alpha', name: 'Alpha report' },
      licenseId: 'lic-alpha',
      existingRunId: 'r1',
    });
    expect(screen.queryByTestId('runs-in-progress-list')).not.toBeInTheDocument();
    expect(screen.getByTestId('path')).toHaveTextContent('/');
  });

  it('closes its list with Escape, a click elsewhere or the box, and goes to history from it', async () => {
    const { user } = showBox({ [RUNNING]: [page([run('r1')])] });
    const opened = await screen.findByRole('button', { name: '1 runs in progress' });
    const list = () => screen.queryByTestId('runs-in-progress-list');
    await user.click(opened);
    await user.keyboard('{Escape}');
    expect(list()).not.toBeInTheDocument();
    await user.click(opened);
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    expect(list()).not.toBeInTheDocument();
    await user.click(opened);
    await user.click(opened);
    expect(list()).not.toBeInTheDocument();
    await user.click(opened);
    await user.click(screen.getByRole('button', { name: 'All runs →' }));
    expect(list()).not.toBeInTheDocument();
    expect(screen.getByTestId('path')).toHaveTextContent('/runs');
  });
});
