import type { AgentRecord, AgentRunRecord } from '../catalogue/index.ts';
import type { AgentTabKey } from './AgentTabs.tsx';
import { formatCount, formatDuration, overviewValueTestId, runStatusColour } from './run-format.ts';

function OverviewTab({ agent }: { readonly agent: AgentRecord }) {
  const fields = [
    { label: 'Provider', value: agent.provider },
    { label: 'Model', value: agent.model },
    { label: 'Prompt tokens', value: formatCount(agent.system_prompt_tokens) },
    { label: 'Adapter', value: `bridge/${agent.provider}` },
  ];
  return (
    <div className="agent-overview-grid">
      {fields.map((field) => (
        <div key={field.label} className="agent-overview-field">
          <div className="agent-overview-label">{field.label}</div>
          <div className="agent-overview-value" data-testid={overviewValueTestId(field.label)}>
            {field.value}
          </div>
        </div>
      ))}
    </div>
  );
}

function RunsTab({ runs }: { readonly runs: readonly AgentRunRecord[] }) {
  if (runs.length === 0) return <p className="agent-runs-none">No runs recorded yet.</p>;
  return (
    <div className="agent-runs-table">
      <div className="agent-runs-row agent-runs-head">
        <span>Started</span>
        <span>Status</span>
        <span>Tokens</span>
        <span>Duration</span>
      </div>
      {runs.map((run) => (
        <div key={run.id} className="agent-runs-row" data-testid="run-row">
          <span>{new Date(run.started_at).toLocaleString()}</span>
          <span style={{ color: runStatusColour(run.status) }}>{run.status}</span>
          <span>{formatCount(run.tokens_used)} tok</span>
          <span>{formatDuration(run.duration_ms)}</span>
        </div>
      ))}
    </div>
  );
}

const PLACEHOLDERS: Readonly<Record<'config' | 'logs', string>> = {
  config: 'Config editor — coming in D5 (BYOK vault wire-up)',
  logs: 'Live log stream — coming in D5 (PTY/IPC wire-up)',
};

interface AgentTabContentProps {
  readonly tab: AgentTabKey;
  readonly agent: AgentRecord;
  readonly runs: readonly AgentRunRecord[];
}

export function AgentTabContent({ tab, agent, runs }: AgentTabContentProps) {
  return (
    <div className="agent-tab-content" data-testid={`tab-content-${tab}`}>
      {tab === 'overview' && <OverviewTab agent={agent} />}
      {tab === 'runs' && <RunsTab runs={runs} />}
      {(tab === 'config' || tab === 'logs') && (
        <div className="agent-placeholder">{PLACEHOLDERS[tab]}</div>
      )}
    </div>
  );
}
