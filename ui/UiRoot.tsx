import { HistoryRouter } from './foundation/routing/router.ts';
import { AppearanceBinding } from './foundation/settings/AppearanceBinding.tsx';
import { ApplicationShell } from './foundation/shell/ApplicationShell.tsx';
import { ROUTE_TABLE } from './route-table.tsx';

export function UiRoot() {
  return (
    <AppearanceBinding>
      <HistoryRouter>
        <ApplicationShell routes={ROUTE_TABLE} />
      </HistoryRouter>
    </AppearanceBinding>
  );
}
