import type { LocalPackRecord } from '../catalogue/index.ts';
import type { AgentSort } from '../catalogue/agent-list.ts';

const STATUS_OPTIONS = [
  { value: 'all', label: 'All statuses' },
  { value: 'live', label: 'Live' },
  { value: 'draft', label: 'Draft' },
  { value: 'paused', label: 'Paused' },
] as const;

const SORT_OPTIONS: readonly { value: AgentSort; label: string }[] = [
  { value: 'name', label: 'Sort: Name' },
  { value: 'last-run', label: 'Sort: Last run' },
  { value: 'pack', label: 'Sort: Pack' },
];

function isAgentSort(value: string): value is AgentSort {
  return SORT_OPTIONS.some((option) => option.value === value);
}

interface AgentsFiltersProps {
  readonly packs: readonly LocalPackRecord[];
  readonly packFilter: string;
  readonly statusFilter: string;
  readonly sort: AgentSort;
  readonly onPackFilter: (value: string) => void;
  readonly onStatusFilter: (value: string) => void;
  readonly onSort: (value: AgentSort) => void;
}

export function AgentsFilters(props: AgentsFiltersProps) {
  return (
    <div className="agents-filters" data-testid="agents-filters">
      <select
        className="agents-select"
        aria-label="Filter by pack"
        data-testid="filter-pack"
        value={props.packFilter}
        onChange={(event) => props.onPackFilter(event.target.value)}
      >
        <option value="all">All packs</option>
        {props.packs.map((pack) => (
          <option key={pack.id} value={pack.id}>
            {pack.display_name}
          </option>
        ))}
      </select>
      <select
        className="agents-select"
        aria-label="Filter by status"
        data-testid="filter-status"
        value={props.statusFilter}
        onChange={(event) => props.onStatusFilter(event.target.value)}
      >
        {STATUS_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <select
        className="agents-select"
        aria-label="Sort agents"
        data-testid="sort-agents"
        value={props.sort}
        onChange={(event) => {
          if (isAgentSort(event.target.value)) props.onSort(event.target.value);
        }}
      >
        {SORT_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
