import type { AgentRecord, AgentRunRecord, LocalPackRecord, PackAuthor } from './records.ts';

// The catalogue of this build is sample data: nothing is read from disk.

const MAKER_EMAIL = 'packs@orvel.ai';

const author = (url?: string): PackAuthor =>
  url === undefined
    ? { name: 'Orvel AI', email: MAKER_EMAIL }
    : { name: 'Orvel AI', email: MAKER_EMAIL, url };

const agent = (
  pack_id: string,
  id: string,
  display_name: string,
  status: string,
  provider: string,
  model: string,
  system_prompt_tokens: number,
): AgentRecord => ({ id, pack_id, display_name, status, provider, model, system_prompt_tokens });

export const SAMPLE_PACKS: readonly LocalPackRecord[] = [
  {
    id: 'content-creator',
    name: 'content-creator',
    display_name: 'Content Creator Suite',
    version: '1.2.0',
    description: 'Social media and blog content generation agents',
    author: author('https://orvel.ai'),
    installed_at: '2026-04-15T10:00:00Z',
    pack_dir: '~/.orvel/packs/content-creator/',
    agents: [
      agent(
        'content-creator',
        'agent-blog',
        'Blog Writer',
        'live',
        'anthropic',
        'claude-opus-4-5',
        1842,
      ),
      agent(
        'content-creator',
        'agent-social',
        'Social Media',
        'live',
        'anthropic',
        'claude-sonnet-4-5',
        924,
      ),
      agent('content-creator', 'agent-seo', 'SEO Optimizer', 'draft', 'openai', 'gpt-4o', 712),
    ],
  },
  {
    id: 'dev-tools',
    name: 'dev-tools',
    display_name: 'Dev Tools Pack',
    version: '2.0.1',
    description: 'Code review, documentation, and debugging agents',
    author: author(),
    installed_at: '2026-04-17T14:30:00Z',
    pack_dir: '~/.orvel/packs/dev-tools/',
    agents: [
      agent(
        'dev-tools',
        'agent-review',
        'Code Reviewer',
        'live',
        'anthropic',
        'claude-opus-4-5',
        2100,
      ),
      agent(
        'dev-tools',
        'agent-docs',
        'Doc Writer',
        'paused',
        'anthropic',
        'claude-sonnet-4-5',
        550,
      ),
    ],
  },
  {
    id: 'customer-support',
    name: 'customer-support',
    display_name: 'Customer Support',
    version: '1.0.3',
    description: 'Customer-facing support and FAQ agents',
    author: author(),
    installed_at: '2026-04-18T09:15:00Z',
    pack_dir: '~/.orvel/packs/customer-support/',
    agents: [
      agent(
        'customer-support',
        'agent-support',
        'Support Bot',
        'live',
        'anthropic',
        'claude-haiku-4-5',
        380,
      ),
      agent(
        'customer-support',
        'agent-escalation',
        'Escalation Handler',
        'live',
        'anthropic',
        'claude-sonnet-4-5',
        890,
      ),
    ],
  },
];

/** Newest first within each agent, as the run store keeps them. */
export const SAMPLE_AGENT_RUNS: readonly AgentRunRecord[] = [
  {
    id: 'run-1',
    agent_id: 'agent-blog',
    started_at: '2026-04-19T08:00:00Z',
    finished_at: '2026-04-19T08:02:30Z',
    status: 'completed',
    tokens_used: 3842,
    duration_ms: 150000,
  },
  {
    id: 'run-2',
    agent_id: 'agent-blog',
    started_at: '2026-04-18T15:30:00Z',
    finished_at: '2026-04-18T15:31:45Z',
    status: 'completed',
    tokens_used: 1204,
    duration_ms: 105000,
  },
  {
    id: 'run-3',
    agent_id: 'agent-social',
    started_at: '2026-04-19T09:15:00Z',
    finished_at: null,
    status: 'running',
    tokens_used: 512,
    duration_ms: null,
  },
  {
    id: 'run-4',
    agent_id: 'agent-review',
    started_at: '2026-04-17T11:00:00Z',
    finished_at: '2026-04-17T11:05:20Z',
    status: 'failed',
    tokens_used: 290,
    duration_ms: 320000,
  },
];
