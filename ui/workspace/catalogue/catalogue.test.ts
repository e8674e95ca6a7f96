import { afterEach, describe, expect, it } from 'vitest';

import { filterAgents, findAgent, listAgents, sortAgents, type AgentSort } from './agent-list.ts';
import { useAgentRunsStore } from './agent-runs-store.ts';
import { usePacksStore } from './packs-store.ts';
import type { AgentRecord, LocalPackRecord } from './records.ts';
import { SAMPLE_PACKS } from './sample-data.ts';
import { statusColour } from './status-colour.ts';

const initialPacks = usePacksStore.getState();
const initialRuns = useAgentRunsStore.getState();

afterEach(() => {
  usePacksStore.setState(initialPacks, true);
  useAgentRunsStore.setState(initialRuns, true);
});

const [CONTENT_CREATOR] = SAMPLE_PACKS as [LocalPackRecord, ...LocalPackRecord[]];
const [BLOG_WRITER] = CONTENT_CREATOR.agents as [AgentRecord, ...AgentRecord[]];

const names = (agents: readonly AgentRecord[]) => agents.map((agent) => agent.display_name);
const runsOf = (agentId: string) => useAgentRunsStore.getState().getRunsForAgent(agentId);

describe('agent list', () => {
  it.each<{ sort: AgentSort; expected: string[] }>([
    {
      sort: 'name',
      expected: [
        'Blog Writer',
        'Code Reviewer',
        'Doc Writer',
        'Escalation Handler',
        'SEO Optimizer',
        'Social Media',
        'Support Bot',
      ],
    },
    {
      // Agents that never ran come last, in catalogue order.
      sort: 'last-run',
      expected: [
        'Social Media',
        'Blog Writer',
        'Code Reviewer',
        'SEO Optimizer',
        'Doc Writer',
        'Support Bot',
        'Escalation Handler',
      ],
    },
    {
      // By pack identifier, not display name; each pack keeps its own order.
      sort: 'pack',
      expected: [
        'Blog Writer',
        'Social Media',
        'SEO Optimizer',
        'Support Bot',
        'Escalation Handler',
        'Code Reviewer',
        'Doc Writer',
      ],
    },
  ])('sorts the sample agents by $sort', ({ sort, expected }) => {
    expect(names(sortAgents(listAgents(SAMPLE_PACKS), sort, runsOf))).toEqual(expected);
  });

  it('compares names by locale, not by code unit', () => {
    // A code-unit sort would put every capital before "alpha" and "Émile" after "Zed".
    const agents = ['Zed', 'alpha', 'Émile', 'Beta'].map((name, index) => ({
      ...BLOG_WRITER,
      id: `agent-${index}`,
      display_name: name,
    }));
    expect(names(sortAgents(agents, 'name', runsOf))).toEqual(['alpha', 'Beta', 'Émile', 'Zed']);
  });

  it('orders last runs by instant, not by the text of the time stamp', () => {
    useAgentRunsStore.getState().setRuns('agent-docs', [
      {
        id: 'offset',
        agent_id: 'agent-docs',
        // 2026-04-19T09:30:00Z written with an offset; as text it sorts before "2026-04-19T09:15".
        started_at: '2026-04-19T11:30:00+02:00',
        finished_at: null,
        status: 'running',
        tokens_used: 0,
        duration_ms: null,
      },
    ]);
    const sorted = names(sortAgents(listAgents(SAMPLE_PACKS), 'last-run', runsOf));
    expect(sorted.slice(0, 2)).toEqual(['Doc Writer', 'Social Media']);
  });

  it.each([
    {
      pack: 'all',
      status: 'all',
      expected: names(listAgents(SAMPLE_PACKS)),
    },
    { pack: 'all', status: 'draft', expected: ['SEO Optimizer'] },
    { pack: 'dev-tools', status: 'live', expected: ['Code Reviewer'] },
    { pack: 'customer-support', status: 'paused', expected: [] },
  ])('filters pack $pack with status $status', ({ pack, status, expected }) => {
    const filtered = filterAgents(listAgents(SAMPLE_PACKS), { pack, status });
    expect(names(filtered)).toEqual(expected);
  });

  it('lists an agent of an unknown status only under all statuses', () => {
    const odd = { ...BLOG_WRITER, id: 'odd', status: 'retired' };
    for (const status of ['live', 'draft', 'paused']) {
      expect(filterAgents([odd], { pack: 'all', status })).toEqual([]);
    }
    expect(filterAgents([odd], { pack: 'all', status: 'all' })).toEqual([odd]);
    expect(statusColour('retired')).toBe('var(--ink-3)');
  });

  it.each([
    { status: 'live', colour: 'var(--moss)' },
    { status: 'draft', colour: 'var(--mustard)' },
    { status: 'paused', colour: 'var(--ink-3)' },
    { status: 'constructor', colour: 'var(--ink-3)' },
  ])('colours status $status with $colour', ({ status, colour }) => {
    expect(statusColour(status)).toBe(colour);
  });
});

describe('agent look-up', () => {
  const orphanPacks: LocalPackRecord[] = [
    { ...CONTENT_CREATOR, agents: [{ ...BLOG_WRITER, pack_id: 'gone' }] },
  ];

  it.each([
    { packs: SAMPLE_PACKS, id: 'agent-review', expected: 'Dev Tools Pack' },
    { packs: SAMPLE_PACKS, id: 'no-such-agent', expected: undefined },
    // The agent exists, but its pack does not: it counts as not found.
    { packs: orphanPacks, id: 'agent-blog', expected: undefined },
  ])('finds $id', ({ packs, id, expected }) => {
    expect(findAgent(packs, id)?.pack.display_name).toBe(expected);
  });
});

describe('local pack catalogue', () => {
  it('starts from the three sample packs, not loading, without error', () => {
    const state = usePacksStore.getState();
    expect(state.packs.map((pack) => pack.id)).toEqual([
      'content-creator',
      'dev-tools',
      'customer-support',
    ]);
    expect(state.loading).toBe(false);
    expect(state.error).toBeNull();
  });

  it.each(['https://hub.example/pack.tgz', ''])(
    'reports a mock install from %j and changes nothing',
    async (url) => {
      const before = usePacksStore.getState().packs;
      await expect(usePacksStore.getState().installFromUrl(url)).resolves.toEqual({
        success: true,
        pack_id: 'mock-pack',
      });
      await expect(usePacksStore.getState().installFromFile(url)).resolves.toEqual({
        success: true,
        pack_id: 'mock-pack',
      });
      expect(usePacksStore.getState().packs).toBe(before);
    },
  );

  it('uninstalls a pack with its agents, and ignores an unknown id', async () => {
    await usePacksStore.getState().uninstall('no-such-pack');
    expect(listAgents(usePacksStore.getState().packs)).toHaveLength(7);
    await usePacksStore.getState().uninstall('dev-tools');
    const agents = names(listAgents(usePacksStore.getState().packs));
    expect(agents).not.toContain('Code Reviewer');
    expect(agents).not.toContain('Doc Writer');
    expect(agents).toHaveLength(5);
  });

  it('fetches the sample packs back after an uninstall', async () => {
    await usePacksStore.getState().uninstall('dev-tools');
    await usePacksStore.getState().fetchPacks();
    expect(usePacksStore.getState().packs).toEqual(SAMPLE_PACKS);
    expect(usePacksStore.getState().loading).toBe(false);
  });
});

describe('agent run store', () => {
  it.each([
    { agent: 'agent-blog', runs: ['run-1', 'run-2'] },
    { agent: 'agent-social', runs: ['run-3'] },
    { agent: 'agent-docs', runs: [] },
    // An agent id that names an object property must not reach the prototype.
    { agent: 'constructor', runs: [] },
  ])('holds $runs for $agent, newest first', ({ agent, runs }) => {
    expect(runsOf(agent).map((run) => run.id)).toEqual(runs);
  });

  it('replaces one agent list and keeps the others', () => {
    useAgentRunsStore.getState().setRuns('agent-blog', []);
    expect(runsOf('agent-blog')).toEqual([]);
    expect(runsOf('agent-social')).toHaveLength(1);
  });
});
