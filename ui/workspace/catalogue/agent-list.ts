import type { AgentRecord, AgentRunRecord, LocalPackRecord } from './records.ts';

export type AgentSort = 'name' | 'last-run' | 'pack';

export interface AgentFilters {
  /** A pack `id`, or "all". */
  readonly pack: string;
  /** A status, or "all". */
  readonly status: string;
}

/** Every agent of every pack, pack by pack in catalogue order. */
export function listAgents(packs: readonly LocalPackRecord[]): AgentRecord[] {
  return packs.flatMap((pack) => pack.agents);
}

export function countAgents(packs: readonly LocalPackRecord[]): { live: number; total: number } {
  const agents = listAgents(packs);
  return { live: agents.filter((agent) => agent.status === 'live').length, total: agents.length };
}

export function filterAgents(agents: readonly AgentRecord[], filters: AgentFilters): AgentRecord[] {
  return agents.filter(
    (agent) =>
      (filters.pack === 'all' || agent.pack_id === filters.pack) &&
      (filters.status === 'all' || agent.status === filters.status),
  );
}

/** The instant of the agent's last run; an agent that never ran counts as 0. */
function lastRunInstant(runs: readonly AgentRunRecord[] | undefined): number {
  const startedAt = runs?.[0]?.started_at;
  if (startedAt === undefined) return 0;
  const instant = Date.parse(startedAt);
  return Number.isNaN(instant) ? 0 : instant;
}

const compareText = (left: string, right: string) => left.localeCompare(right);

/**
 * Sorts a copy; `Array.prototype.sort` is stable, so agents that compare
 * equal keep the order of the list they came in.
 */
export function sortAgents(
  agents: readonly AgentRecord[],
  sort: AgentSort,
  runsOf: (agentId: string) => readonly AgentRunRecord[],
): AgentRecord[] {
  const sorted = [...agents];
  if (sort === 'name') {
    sorted.sort((left, right) => compareText(left.display_name, right.display_name));
  } else if (sort === 'pack') {
    sorted.sort((left, right) => compareText(left.pack_id, right.pack_id));
  } else {
    const instants = new Map(sorted.map((agent) => [agent.id, lastRunInstant(runsOf(agent.id))]));
    sorted.sort((left, right) => (instants.get(right.id) ?? 0) - (instants.get(left.id) ?? 0));
  }
  return sorted;
}

/** The agent with this id and its pack; none when either is missing from the catalogue. */
export function findAgent(
  packs: readonly LocalPackRecord[],
  agentId: string,
): { agent: AgentRecord; pack: LocalPackRecord } | undefined {
  const agent = listAgents(packs).find((candidate) => candidate.id === agentId);
  if (agent === undefined) return undefined;
  const pack = packs.find((candidate) => candidate.id === agent.pack_id);
  return pack === undefined ? undefined : { agent, pack };
}
