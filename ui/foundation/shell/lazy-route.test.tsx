import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Component, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { deferred } from '../../testing/deferred.ts';
import { MemoryRouter } from '../routing/router.ts';
import { ApplicationShell } from './ApplicationShell.tsx';
import { lazyRoute } from './lazy-route.tsx';

interface AgentsModule {
  AgentsView(): ReactNode;
}

const agentsModule: AgentsModule = { AgentsView: () => <p>agents view</p> };
const HOME = { path: '/', element: <p>home view</p> };

class Catch extends Component<{ children: ReactNode }, { error?: Error }> {
  override state: { error?: Error } = {};
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  override render() {
    return this.state.error ? <p role="alert">{this.state.error.message}</p> : this.props.children;
  }
}

function renderShell(path: string, routes: Parameters<typeof ApplicationShell>[0]['routes']) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <ApplicationShell routes={routes} />
    </MemoryRouter>,
  );
}

describe('lazy route', () => {
  it('shows "Loading…" until the module arrives, then its named view', async () => {
    const module = deferred<AgentsModule>();
    const load = vi.fn(() => module.promise);
    renderShell('/agents', [lazyRoute('/agents', load, 'AgentsView')]);
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');
    await act(async () => module.resolve(agentsModule));
    expect(screen.getByText('agents view')).toBeInTheDocument();
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('does not load a view before its route is shown or preloaded', () => {
    const load = vi.fn(async () => agentsModule);
    renderShell('/', [HOME, lazyRoute('/agents', load, 'AgentsView')]);
    expect(screen.getByText('home view')).toBeInTheDocument();
    expect(load).not.toHaveBeenCalled();
  });

  it('loads a view once when its sidebar link is pointed at or focused, and shows that load', async () => {
    const loadAgents = vi.fn(async () => agentsModule);
    const loadPacks = vi.fn(async () => ({ PacksView: () => <p>packs view</p> }));
    renderShell('/', [
      HOME,
      lazyRoute('/agents', loadAgents, 'AgentsView'),
      lazyRoute('/packs', loadPacks, 'PacksView'),
    ]);
    const user = userEvent.setup();
    // A link whose route has nothing to preload.
    await user.hover(screen.getByTestId('nav-runs'));
    await user.hover(screen.getByTestId('nav-agents'));
    expect(loadAgents).toHaveBeenCalledTimes(1);
    expect(loadPacks).not.toHaveBeenCalled();
    act(() => screen.getByTestId('nav-packs').focus());
    expect(loadPacks).toHaveBeenCalledTimes(1);
    await user.hover(screen.getByTestId('nav-packs'));
    await user.click(screen.getByTestId('nav-agents'));
    expect(await screen.findByText('agents view')).toBeInTheDocument();
    expect(loadAgents).toHaveBeenCalledTimes(1);
    expect(loadPacks).toHaveBeenCalledTimes(1);
  });

  it('raises nothing when a preload fails, and the route reports the failure when shown', async () => {
    const failure = new Error('no module');
    const load = vi.fn(() => Promise.reject(failure));
    const route = lazyRoute('/agents', load, 'AgentsView');
    route.preload?.();
    await act(async () => undefined);
    const onCaughtError = vi.fn();
    render(
      <MemoryRouter initialEntries={['/agents']}>
        <Catch>
          <ApplicationShell routes={[route]} />
        </Catch>
      </MemoryRouter>,
      { onCaughtError },
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('no module');
    expect(onCaughtError).toHaveBeenCalledWith(failure, expect.anything());
    expect(load).toHaveBeenCalledTimes(1);
  });
});
