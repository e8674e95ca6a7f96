import type { RouteEntry } from './foundation/shell/ApplicationShell.tsx';
import { lazyRoute } from './foundation/shell/lazy-route.tsx';

// Every view is a module of its own, fetched the first time its route is
// shown (or its sidebar link is pointed at), so the first screen loads only
// the shell and the sign-in view.
export const ROUTE_TABLE: readonly RouteEntry[] = [
  lazyRoute('/', () => import('./workspace/home/index.ts'), 'HomeView'),
  lazyRoute('/agents', () => import('./workspace/agents/index.ts'), 'AgentsView'),
  lazyRoute('/agents/:id', () => import('./workspace/agent-detail/index.ts'), 'AgentDetailView'),
  lazyRoute('/marketplace', () => import('./workspace/marketplace/index.tsx'), 'MarketplaceView'),
  lazyRoute('/settings', () => import('./settings-page.tsx'), 'SettingsPage'),
  lazyRoute('/terminal', () => import('./workspace/terminal/index.ts'), 'TerminalView'),
  lazyRoute('/onboarding', () => import('./workspace/onboarding/index.ts'), 'OnboardingView'),
  lazyRoute('/knowledge', () => import('./workspace/knowledge/index.ts'), 'KnowledgeView'),
  lazyRoute('/packs', () => import('./packruns/packs/index.ts'), 'PacksView'),
  lazyRoute('/runs', () => import('./packruns/runs/index.ts'), 'RunsView'),
];
