import { countAgents } from './agent-list.ts';
import { usePacksStore } from './packs-store.ts';
import './catalogue.css';

/** "<live>/<total>" beside the sidebar's Agents link; follows the catalogue live. */
export function AgentsCount() {
  const packs = usePacksStore((state) => state.packs);
  const { live, total } = countAgents(packs);
  return (
    <span className="agents-count" data-testid="agents-count">
      {live}/{total}
    </span>
  );
}
