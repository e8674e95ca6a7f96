import type { ReactNode } from 'react';

import { Route, Routes } from '../routing/router.ts';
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
  readonly agentsBadge?: ReactNode;
}

export function ApplicationShell({ routes, topBarEnd, agentsBadge }: ApplicationShellProps) {
  const preloadRoute = (path: string) => routes.find((route) => route.path === path)?.preload?.();
  return (
    <div className="shell" data-testid="app-shell">
      <TopBar end={topBarEnd} />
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
