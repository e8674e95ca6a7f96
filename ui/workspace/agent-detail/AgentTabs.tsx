export type AgentTabKey = 'overview' | 'runs' | 'config' | 'logs';

interface AgentTabsProps {
  readonly selected: AgentTabKey;
  readonly runCount: number;
  readonly onSelect: (key: AgentTabKey) => void;
}

export function tabLabels(runCount: number): readonly { key: AgentTabKey; label: string }[] {
  return [
    { key: 'overview', label: 'Overview' },
    { key: 'runs', label: `Runs (${runCount})` },
    { key: 'config', label: 'Config' },
    { key: 'logs', label: 'Logs' },
  ];
}

export function AgentTabs({ selected, runCount, onSelect }: AgentTabsProps) {
  return (
    <div className="agent-tabs" data-testid="agent-tabs" role="tablist">
      {tabLabels(runCount).map((tab) => (
        <button
          key={tab.key}
          type="button"
          role="tab"
          aria-selected={tab.key === selected}
          className={tab.key === selected ? 'agent-tab agent-tab-selected' : 'agent-tab'}
          data-testid={`tab-${tab.key}`}
          onClick={() => onSelect(tab.key)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
