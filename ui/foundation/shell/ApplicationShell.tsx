import type { ReactNode } from 'react';

import { Route, Routes } from '../routing/router.ts';
import type { SearchSource } from '../search/search-sources.ts';
import { Sidebar } from './Sidebar.tsx';
import { TopBar } from './TopBar.tsx';

export interface RouteEntry {
  readonly path: string;
  readonly element: ReactNode;
  /** Starts fetching a lazily loaded view before its route is shown. */
  readonly preload?: () => void;
}

export interface ApplicationShellProps {
  /** Flat: every route is a direct child, and a path that matches none leaves the content area empty. */
  readonly routes: readonly RouteEntry[];
  readonly topBarEnd?: ReactNode;
  /** The top bar's square box; the layer that knows runs fills it. */
  readonly topBarBox?: ReactNode;
  /** What the top bar's search finds, joined from every layer at the UI root. */
  readonly searchSources?: readonly SearchSource[];
  readonly agentsBadge?: ReactNode;
}

export function ApplicationShell({
  routes,
  topBarEnd,
  topBarBox,
  searchSources,
  agentsBadge,
}: ApplicationShellProps) {
  const preloadRoute = (path: string) => routes.find((route) => route.path === path)?.preload?.();
  return (
    <div className="shell" data-testid="app-shell">
      <TopBar searchSources={searchSources} box={topBarBox} end={topBarEnd} />
      <div className="shell-body">
        <Sidebar agentsBadge={agentsBadge} preloadRoute={preloadRoute} />
        <main className="shell-content" data-testid="content-area">
          <Routes>
            {routes.map((route) => (
              <Route key={route.path} path={route.path} element={route.element} />
            ))}
          </Routes>
        </main>
      </div>
    </div>
  );
}
