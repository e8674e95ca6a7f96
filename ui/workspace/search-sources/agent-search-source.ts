import type { SearchResult, SearchSource } from '../../foundation/search/index.ts';
import { usePacksStore } from '../catalogue/packs-store.ts';

/** The local catalogue's agents, found by name, id, pack and model; an agent opens its detail. */
export const AGENT_SEARCH_SOURCE: SearchSource = {
  kind: 'agent',
  async load() {
    return usePacksStore.getState().packs.flatMap((pack) =>
      pack.agents.map((agent): SearchResult => ({
        kind: 'agent',
        id: agent.id,
        title: agent.display_name,
        detail: `${pack.display_name} · ${agent.model}`,
        terms: [agent.id, pack.display_name, agent.model],
        open: (actions) => actions.navigate(`/agents/${encodeURIComponent(agent.id)}`),
      })),
    );
  },
};
