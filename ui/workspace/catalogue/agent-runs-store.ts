import { createStore } from '../../foundation/state/store.ts';
import type { AgentRunRecord } from './records.ts';
import { SAMPLE_AGENT_RUNS } from './sample-data.ts';

export interface AgentRunsState {
  /** Each agent's runs, newest first; an agent without an entry has none. */
  runs: Readonly<Record<string, readonly AgentRunRecord[]>>;
  getRunsForAgent(agentId: string): readonly AgentRunRecord[];
  setRuns(agentId: string, runs: readonly AgentRunRecord[]): void;
}

const NO_RUNS: readonly AgentRunRecord[] = [];

export function groupRunsByAgent(
  runs: readonly AgentRunRecord[],
): Record<string, readonly AgentRunRecord[]> {
  const grouped: Record<string, AgentRunRecord[]> = {};
  for (const run of runs) {
    (grouped[run.agent_id] ??= []).push(run);
  }
  return grouped;
}

/** Recorded runs of local agents, kept per agent; memory only, sample data at every start. */
export const useAgentRunsStore = createStore<AgentRunsState>((set, get) => ({
  runs: groupRunsByAgent(SAMPLE_AGENT_RUNS),
  getRunsForAgent(agentId) {
    // An own-property look-up: an agent id such as "constructor" must not
    // reach the object's prototype.
    const runs = get().runs;
    return Object.hasOwn(runs, agentId) ? (runs[agentId] ?? NO_RUNS) : NO_RUNS;
  },
  setRuns(agentId, runs) {
    set((state) => ({ runs: { ...state.runs, [agentId]: runs } }));
  },
}));
