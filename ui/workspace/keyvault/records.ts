/** A stored key as the host describes it; the key itself never comes back. */
export interface KeyRecord {
  readonly id: string;
  readonly label: string;
  readonly provider: string;
  /** A short form of the key that is safe to show. */
  readonly keyPreview: string;
  readonly baseUrl?: string;
  /** A date and time text that `Date` parses. */
  readonly createdAt: string;
}

/** What the add-key form hands over besides the key itself. */
export interface KeyInput {
  readonly label: string;
  readonly provider: string;
  /** Absent when the Base URL field is empty. */
  readonly baseUrl?: string;
}

/** What testing a key against its provider found. */
export interface KeyTestResult {
  readonly ok: boolean;
  readonly latencyMs: number;
  /** Only its length is shown. */
  readonly models?: readonly unknown[];
  /** Why the test failed, when `ok` is false. */
  readonly error?: string;
}
