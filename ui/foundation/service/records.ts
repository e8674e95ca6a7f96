// Shapes of the service's replies as the UI reads them. Fields the UI does not
// read are carried through untouched, so each record stays open to more.

export interface UserRecord {
  readonly email?: string;
  readonly display_name?: string | null;
  readonly [field: string]: unknown;
}

export interface PackSummary {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly version?: string | null;
  readonly description?: string | null;
  readonly screenshots?: readonly unknown[] | null;
  readonly [field: string]: unknown;
}

/** One of the user's packs (a licence), as listed by the packs view. */
export interface PackEntry {
  readonly id: string;
  readonly pack?: PackSummary | null;
  readonly pack_slug?: string | null;
  readonly tier?: string;
  readonly [field: string]: unknown;
}

export interface BridgeRecord {
  readonly id: string;
  readonly hostname: string;
  readonly status: string;
  readonly last_seen_at?: string | null;
  readonly [field: string]: unknown;
}

export type RunStatus =
  'queued' | 'dispatching' | 'running' | 'finished' | 'failed' | 'cancelled' | 'error';

export interface PackRunRecord {
  readonly id: string;
  readonly pack_id: string;
  readonly license_id: string;
  /** The pack's name; null when the service no longer knows the pack. */
  readonly pack_name?: string | null;
  readonly bridge_instance_id?: string;
  /** The host name of the run's bridge; null when the service no longer knows the bridge. */
  readonly bridge_hostname?: string | null;
  /** The parameters the run was started with, as the service stored them. */
  readonly params?: Readonly<Record<string, unknown>> | null;
  /** A status outside `RunStatus` may arrive from a newer service. */
  readonly status: RunStatus | (string & {});
  readonly exit_code?: number | null;
  readonly error?: string | null;
  readonly started_at?: string | null;
  readonly finished_at?: string | null;
  readonly created_at?: string | null;
  readonly [field: string]: unknown;
}

export interface RunPage {
  readonly items: readonly PackRunRecord[];
  readonly next_cursor?: string | null;
}

export interface RunPackRequest {
  readonly license_id: string;
  readonly bridge_instance_id: string;
  readonly params?: unknown;
}

export interface RunPackReply {
  readonly run_id: string;
  readonly [field: string]: unknown;
}

export interface SpendPackEntry {
  readonly pack_id: string;
  readonly pack_name: string;
  readonly total_cost_usd: string | number;
  readonly days: readonly { readonly tokens: number; readonly [field: string]: unknown }[];
}

export interface SpendReport {
  /** Costs come as numbers or as decimal texts, like a pack's total. */
  readonly projection?: {
    readonly mtd_cost_usd?: number | string;
    readonly projected_month_cost_usd?: number | string;
  };
  readonly packs?: readonly SpendPackEntry[];
  readonly [field: string]: unknown;
}

export type SpendRange = '7d' | '30d' | 'month';

export interface EnrolmentReply {
  readonly token: string;
  readonly [field: string]: unknown;
}
