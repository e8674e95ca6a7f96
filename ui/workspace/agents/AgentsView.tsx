import { useState } from 'react';

import { listAgents, useAgentRunsStore, usePacksStore } from '../catalogue/index.ts';
import { filterAgents, sortAgents, type AgentSort } from '../catalogue/agent-list.ts';
import { isSampleCatalogue, SampleChip } from '../home/SampleChip.tsx';
import { AgentCard } from './AgentCard.tsx';
import { AgentsFilters } from './AgentsFilters.tsx';
import './agents.css';

/** Every agent of every installed pack, filtered and sorted by the view's own choices. */
export function AgentsView() {
  const packs = usePacksStore((state) => state.packs);
  // Subscribing to the map redraws the cards and the last-run order when runs change.
  useAgentRunsStore((state) => state.runs);
  const runsOf = useAgentRunsStore((state) => state.getRunsForAgent);
  const [packFilter, setPackFilter] = useState('all');
  const [statusFilter, setStatusFilter] = useState('all');
  const [sort, setSort] = useState<AgentSort>('name');

  const agents = listAgents(packs);
  const shown = sortAgents(
    filterAgents(agents, { pack: packFilter, status: statusFilter }),
    sort,
    runsOf,
  );

  return (
    <div className="agents-view" data-testid="agents-view">
      <header className="agents-header">
        <div className="agents-title-row">
          <h1 className="agents-title">Agents</h1>
          {isSampleCatalogue(packs) && <SampleChip />}
        </div>
        <span className="agents-shown-count" data-testid="agents-shown-count">
          {shown.length} / {agents.length}
        </span>
      </header>
      <AgentsFilters
        packs={packs}
        packFilter={packFilter}
        statusFilter={statusFilter}
        sort={sort}
        onPackFilter={setPackFilter}
        onStatusFilter={setStatusFilter}
        onSort={setSort}
      />
      {shown.length === 0 ? (
        <div className="agents-empty" data-testid="agents-empty">
          No agents match the current filters.
        </div>
      ) : (
        <div className="agents-grid" data-testid="agents-grid">
          {shown.map((agent) => (
            <AgentCard key={agent.id} agent={agent} lastRun={runsOf(agent.id)[0]} />
          ))}
        </div>
      )}
    </div>
  );
}
