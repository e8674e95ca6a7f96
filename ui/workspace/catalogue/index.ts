// The local pack catalogue and the agent run store, shared by the workspace's views.
export { AgentsCount } from './AgentsCount.tsx';
export { findAgent, listAgents, countAgents } from './agent-list.ts';
export { useAgentRunsStore } from './agent-runs-store.ts';
export { usePacksStore } from './packs-store.ts';
export type * from './records.ts';
export { statusColour } from './status-colour.ts';
export { StatusBadge } from './StatusBadge.tsx';
