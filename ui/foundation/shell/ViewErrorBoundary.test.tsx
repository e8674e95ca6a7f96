import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryRouter } from '../routing/router.ts';
import { ApplicationShell } from './ApplicationShell.tsx';
import { lazyRoute } from './lazy-route.tsx';
import { ViewErrorBoundary } from './ViewErrorBoundary.tsx';

/** A view that throws `failure` while `faulty.now` holds, and draws normally after. */
function faultyView(failure: unknown) {
  const faulty = { now: true };
  function FaultyView() {
    if (faulty.now) throw failure;
    return <p>drawn</p>;
  }
  return { faulty, FaultyView };
}

beforeEach(() => {
  // React and the boundary both log a caught fault; the tests look at the window.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('a failed view', () => {
  it.each([
    {
      name: 'an error',
      failure: new TypeError('x.toFixed is not a function'),
      text: 'x.toFixed is not a function',
    },
    { name: 'a thrown text', failure: 'bad reply', text: 'bad reply' },
  ])('names $name and keeps the rest of the window working', async ({ failure, text }) => {
    const { FaultyView } = faultyView(failure);
    render(
      <MemoryRouter initialEntries={['/runs']}>
        <ApplicationShell
          routes={[
            lazyRoute('/runs', async () => ({ RunsView: FaultyView }), 'RunsView'),
            lazyRoute('/packs', async () => ({ PacksView: () => <p>packs view</p> }), 'PacksView'),
          ]}
        />
      </MemoryRouter>,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent(`This view failed: ${text}`);
    expect(screen.getByRole('button', { name: 'Reload' })).toBeVisible();
    await userEvent.click(screen.getByTestId('nav-packs'));
    expect(await screen.findByText('packs view')).toBeVisible();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('mounts the view afresh on Reload', async () => {
    const { faulty, FaultyView } = faultyView(new Error('first draw'));
    render(
      <ViewErrorBoundary>
        <FaultyView />
      </ViewErrorBoundary>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('This view failed: first draw');
    faulty.now = false;
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(screen.getByText('drawn')).toBeVisible();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('imports a view whose import failed again on Reload', async () => {
    const load = vi
      .fn<() => Promise<{ AgentsView: () => React.ReactNode }>>()
      .mockRejectedValueOnce(new Error('module fetch failed'))
      .mockResolvedValue({ AgentsView: () => <p>agents view</p> });
    render(
      <MemoryRouter initialEntries={['/agents']}>
        <ApplicationShell routes={[lazyRoute('/agents', load, 'AgentsView')]} />
      </MemoryRouter>,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'This view failed: module fetch failed',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(await screen.findByText('agents view')).toBeVisible();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('offers Close only to a view that can be put away', async () => {
    const { FaultyView } = faultyView(new Error('dialog fault'));
    const onClose = vi.fn();
    const { rerender } = render(
      <ViewErrorBoundary>
        <FaultyView />
      </ViewErrorBoundary>,
    );
    expect(screen.queryByRole('button', { name: 'Close' })).not.toBeInTheDocument();
    rerender(
      <ViewErrorBoundary onClose={onClose}>
        <FaultyView />
      </ViewErrorBoundary>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
