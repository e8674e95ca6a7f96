import { lazy, Suspense } from 'react';

import { HistoryRouter } from './foundation/routing/router.ts';
import { SHELL_SEARCH_SOURCES, type SearchSource } from './foundation/search/index.ts';
import { AuthProvider } from './foundation/session/AuthProvider.tsx';
import { SessionGate } from './foundation/session/SessionGate.tsx';
import { UserPill } from './foundation/session/UserPill.tsx';
import { AppearanceBinding } from './foundation/settings/AppearanceBinding.tsx';
import { ApplicationShell } from './foundation/shell/ApplicationShell.tsx';
import { ViewErrorBoundary } from './foundation/shell/ViewErrorBoundary.tsx';
import { RunsInProgressBox } from './packruns/runs-in-progress/index.ts';
import { PACK_SEARCH_SOURCE, RUN_SEARCH_SOURCE } from './packruns/search-sources/index.ts';
import { RunNotices } from './packruns/run-notices/RunNotices.tsx';
import { ROUTE_TABLE } from './route-table.tsx';
import { AgentsCount } from './workspace/catalogue/index.ts';
import { AGENT_SEARCH_SOURCE } from './workspace/search-sources/index.ts';

// The run dialog's code is fetched once a session begins, not for the sign-in screen.
const RunDialogHost = lazy(async () => {
  const module = await import('./packruns/run-dialog/RunDialogHost.tsx');
  return { default: module.RunDialogHost };
});

// In the order results that match equally well are listed: what the user
// acts on first (packs, agents, runs), then where to go and how things look.
const SEARCH_SOURCES: readonly SearchSource[] = [
  PACK_SEARCH_SOURCE,
  AGENT_SEARCH_SOURCE,
  RUN_SEARCH_SOURCE,
  ...SHELL_SEARCH_SOURCES,
];

/**
 * Each route's view and each dialog has an error boundary of its own; this
 * last one catches a fault of the shell itself (its sidebar, its top bar or
 * the sign-in gate), so that even then the window says what failed.
 */
export function UiRoot() {
  return (
    <ViewErrorBoundary>
      <AppearanceBinding>
        <HistoryRouter>
          <AuthProvider>
            <SessionGate>
              <ApplicationShell
                routes={ROUTE_TABLE}
                topBarEnd={<UserPill />}
                topBarBox={<RunsInProgressBox />}
                searchSources={SEARCH_SOURCES}
                agentsBadge={<AgentsCount />}
              />
              <RunNotices />
              <Suspense fallback={null}>
                <RunDialogHost />
              </Suspense>
            </SessionGate>
          </AuthProvider>
        </HistoryRouter>
      </AppearanceBinding>
    </ViewErrorBoundary>
  );
}
