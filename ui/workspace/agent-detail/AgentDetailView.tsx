import { useState } from 'react';

import { useNavigate, useParams } from '../../foundation/routing/router.ts';
import { findAgent, StatusBadge, useAgentRunsStore, usePacksStore } from '../catalogue/index.ts';
import { AgentTabContent } from './AgentTabContent.tsx';
import { AgentTabs, type AgentTabKey } from './AgentTabs.tsx';
import './agent-detail.css';

function AgentNotFound() {
  const navigate = useNavigate();
  return (
    <div className="agent-not-found" data-testid="agent-not-found">
      <p className="agent-not-found-title">Agent not found</p>
      <button type="button" className="btn-g" onClick={() => navigate('/agents')}>
        ← Back to Agents
      </button>
    </div>
  );
}

/**
 * One agent of the local catalogue. The look-up runs at every draw, so an
 * agent whose pack is uninstalled while its page is open turns into the
 * not-found panel.
 */
function AgentDetail({ agentId }: { readonly agentId: string }) {
  const navigate = useNavigate();
  const packs = usePacksStore((state) => state.packs);
  useAgentRunsStore((state) => state.runs);
  const runsOf = useAgentRunsStore((state) => state.getRunsForAgent);
  const [tab, setTab] = useState<AgentTabKey>('overview');

  const found = findAgent(packs, agentId);
  if (found === undefined) return <AgentNotFound />;
  const { agent, pack } = found;
  const runs = runsOf(agent.id);

  return (
    <div className="agent-detail" data-testid="agent-detail">
      <button type="button" className="agent-back" onClick={() => navigate('/agents')}>
        ← Agents
      </button>
      <header className="agent-header" data-testid="agent-header">
        <div className="agent-header-row">
          <h1 className="agent-name" data-testid="agent-name">
            {agent.display_name}
          </h1>
          <StatusBadge status={agent.status} testId="agent-status" />
        </div>
        <div className="agent-header-meta">
          <span data-testid="agent-pack">Pack: {pack.display_name}</span>
          <span data-testid="agent-version">v{pack.version}</span>
        </div>
      </header>
      <AgentTabs selected={tab} runCount={runs.length} onSelect={setTab} />
      <AgentTabContent tab={tab} agent={agent} runs={runs} />
    </div>
  );
}

/** Keyed on the agent, so that moving to another agent's page starts again on its Overview. */
export function AgentDetailView() {
  const { id = '' } = useParams();
  return <AgentDetail key={id} agentId={id} />;
}
