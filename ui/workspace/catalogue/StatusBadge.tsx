import { statusColour } from './status-colour.ts';
import './catalogue.css';

interface StatusBadgeProps {
  readonly status: string;
  readonly testId: string;
}

/** The agent's status in capitals, framed and coloured by the status colour map. */
export function StatusBadge({ status, testId }: StatusBadgeProps) {
  const colour = statusColour(status);
  return (
    <span
      className="status-badge"
      data-testid={testId}
      style={{ color: colour, borderColor: colour }}
    >
      {status}
    </span>
  );
}
