import { lazy, Suspense } from 'react';

import type { RouteEntry } from './foundation/shell/ApplicationShell.tsx';
import { LoadingFallback } from './foundation/shell/LoadingFallback.tsx';
import { BridgeSection } from './packruns/bridge/index.ts';
import { RunsView } from './packruns/runs/index.ts';
import { AgentDetailView } from './workspace/agent-detail/index.ts';
import { AgentsView } from './workspace/agents/index.ts';
import { HomeView } from './workspace/home/index.ts';
import { KeyVaultView } from './workspace/keyvault/index.ts';
import { KnowledgeView } from './workspace/knowledge/index.ts';
import { OnboardingView } from './workspace/onboarding/index.ts';
import { SettingsView } from './workspace/settings/index.ts';
import { TerminalView } from './workspace/terminal/index.ts';

const PacksView = lazy(() =>
  import('./packruns/packs/index.ts').then((module) => ({ default: module.PacksView })),
);

const MarketplaceView = lazy(() =>
  import('./workspace/marketplace/index.tsx').then((module) => ({
    default: module.MarketplaceView,
  })),
);

export const ROUTE_TABLE: readonly RouteEntry[] = [
  { path: '/', element: <HomeView /> },
  { path: '/agents', element: <AgentsView /> },
  { path: '/agents/:id', element: <AgentDetailView /> },
  {
    path: '/marketplace',
    element: (
      <Suspense fallback={<LoadingFallback />}>
        <MarketplaceView />
      </Suspense>
    ),
  },
  {
    path: '/settings',
    element: <SettingsView keyVaultSection={<KeyVaultView />} bridgeSection={<BridgeSection />} />,
  },
  { path: '/terminal', element: <TerminalView /> },
  { path: '/onboarding', element: <OnboardingView /> },
  { path: '/knowledge', element: <KnowledgeView /> },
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
