import { lazy, Suspense } from 'react';

import type { RouteEntry } from './foundation/shell/ApplicationShell.tsx';
import { LoadingFallback } from './foundation/shell/LoadingFallback.tsx';
import { BridgeSection } from './packruns/bridge/index.ts';
import { RunsView } from './packruns/runs/index.ts';
import { SettingsView } from './workspace/settings/index.ts';

const PacksView = lazy(() =>
  import('./packruns/packs/index.ts').then((module) => ({ default: module.PacksView })),
);

const MarketplaceView = lazy(() =>
  import('./workspace/marketplace/index.tsx').then((module) => ({
    default: module.MarketplaceView,
  })),
);

// Views that are not built yet leave the content area empty for their path.
const notYetBuilt = null;

export const ROUTE_TABLE: readonly RouteEntry[] = [
  { path: '/', element: notYetBuilt },
  { path: '/agents', element: notYetBuilt },
  { path: '/agents/:id', element: notYetBuilt },
  {
    path: '/marketplace',
    element: (
      <Suspense fallback={<LoadingFallback />}>
        <MarketplaceView />
      </Suspense>
    ),
  },
  { path: '/settings', element: <SettingsView bridgeSection={<BridgeSection />} /> },
  { path: '/terminal', element: notYetBuilt },
  { path: '/onboarding', element: notYetBuilt },
  { path: '/knowledge', element: notYetBuilt },
  {
    path: '/packs',
    element: (
      <Suspense fallback={<LoadingFallback />}>
        <PacksView />
      </Suspense>
    ),
  },
  { path: '/runs', element: <RunsView /> },
];
