export type AgentStatus = 'live' | 'draft' | 'paused';

export interface PackAuthor {
  readonly name: string;
  readonly email: string;
  readonly url?: string;
}

export interface AgentRecord {
  readonly id: string;
  readonly pack_id: string;
  readonly display_name: string;
  /** "live", "draft" or "paused"; any other text is shown as it is and counts as none of them. */
  readonly status: string;
  readonly provider: string;
  readonly model: string;
  readonly system_prompt_tokens: number;
}

export interface LocalPackRecord {
  readonly id: string;
  readonly name: string;
  readonly display_name: string;
  readonly version: string;
  readonly description: string;
  readonly author: PackAuthor;
  readonly installed_at: string;
  readonly pack_dir: string;
  readonly agents: readonly AgentRecord[];
}

export type AgentRunStatus = 'completed' | 'running' | 'failed';

export interface AgentRunRecord {
  readonly id: string;
  readonly agent_id: string;
  readonly started_at: string;
  readonly finished_at: string | null;
  readonly status: string;
  readonly tokens_used: number;
  readonly duration_ms: number | null;
}

export interface InstallResult {
  readonly success: boolean;
  readonly pack_id: string;
}
