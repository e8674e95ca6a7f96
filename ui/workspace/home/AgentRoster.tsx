import type { AgentRecord } from '../catalogue/index.ts';
import { randomMessageCount, rosterLetter, rowNumber } from './dashboard-text.ts';
import { Avatar, Chip, StatusPill } from './widgets.tsx';

const COLUMN_TITLES = ['№', '', 'Agent', 'Status', 'p95', 'Msgs 7d', ''];

/** Every agent of the catalogue, in catalogue order; a row looks clickable but has no action yet. */
export function AgentRoster({ agents }: { readonly agents: readonly AgentRecord[] }) {
  return (
    <table className="roster" data-testid="agent-roster">
      <thead>
        <tr>
          {COLUMN_TITLES.map((title, index) => (
            <th key={index}>{title}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {agents.map((agent, index) => (
          <tr key={agent.id} className="roster-row" data-testid={`roster-row-${agent.id}`}>
            <td className="roster-number">{rowNumber(index)}</td>
            <td>
              <Avatar letter={rosterLetter(index)} size="sm" />
            </td>
            <td>
              <div className="roster-name">{agent.display_name}</div>
              <Chip>
                {agent.provider} / {agent.model}
              </Chip>
            </td>
            <td>
              <StatusPill status={agent.status} />
            </td>
            <td className="roster-mono">1.2s</td>
            <td className="roster-mono">{randomMessageCount()}</td>
            <td className="roster-arrow">→</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
