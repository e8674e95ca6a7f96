import { Link } from '../../foundation/routing/router.ts';
import type { AgentRecord, AgentRunRecord } from '../catalogue/index.ts';
import { StatusBadge } from '../catalogue/index.ts';

interface AgentCardProps {
  readonly agent: AgentRecord;
  readonly lastRun: AgentRunRecord | undefined;
}

function lastRunText(lastRun: AgentRunRecord | undefined): string {
  if (lastRun === undefined) return 'Never run';
  return `Last run: ${new Date(lastRun.started_at).toLocaleDateString()}`;
}

export function AgentCard({ agent, lastRun }: AgentCardProps) {
  return (
    <Link
      to={`/agents/${encodeURIComponent(agent.id)}`}
      className="agent-card"
      data-testid="agent-card"
    >
      <div className="agent-card-title-row">
        <span className="agent-card-name">{agent.display_name}</span>
        <StatusBadge status={agent.status} testId={`status-${agent.status}`} />
      </div>
      <div className="agent-card-model">
        {agent.provider} · {agent.model}
      </div>
      <div className="agent-card-last-run">{lastRunText(lastRun)}</div>
    </Link>
  );
}
