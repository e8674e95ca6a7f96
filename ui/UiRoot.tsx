import { HistoryRouter } from './foundation/routing/router.ts';
import { AuthProvider } from './foundation/session/AuthProvider.tsx';
import { SessionGate } from './foundation/session/SessionGate.tsx';
import { UserPill } from './foundation/session/UserPill.tsx';
import { AppearanceBinding } from './foundation/settings/AppearanceBinding.tsx';
import { ApplicationShell } from './foundation/shell/ApplicationShell.tsx';
import { ROUTE_TABLE } from './route-table.tsx';
import { AgentsCount } from './workspace/catalogue/index.ts';

export function UiRoot() {
  return (
    <AppearanceBinding>
      <HistoryRouter>
        <AuthProvider>
          <SessionGate>
            <ApplicationShell
              routes={ROUTE_TABLE}
              topBarEnd={<UserPill />}
              agentsBadge={<AgentsCount />}
            />
          </SessionGate>
        </AuthProvider>
      </HistoryRouter>
    </AppearanceBinding>
  );
}
