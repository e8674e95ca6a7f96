import { invokeHost } from '../../foundation/host/host-bridge.ts';
import type { KeyInput, KeyRecord, KeyTestResult } from './records.ts';

/**
 * The vault's four operations. Each is optional: a view given none of them
 * talks to the host's `vault_*` commands, and a test may hand in its own.
 */
export interface KeyOperations {
  readonly listKeys?: () => Promise<readonly KeyRecord[]>;
  readonly createKey?: (input: KeyInput, key: string) => Promise<KeyRecord>;
  readonly removeKey?: (id: string) => Promise<void>;
  readonly testKey?: (id: string) => Promise<KeyTestResult>;
}

export async function listKeysOnHost(): Promise<readonly KeyRecord[]> {
  return (await invokeHost('vault_list')) as KeyRecord[];
}

/** The key goes to the host, which keeps it in the system keychain; only its record comes back. */
export async function createKeyOnHost(input: KeyInput, key: string): Promise<KeyRecord> {
  const args: Record<string, unknown> = { label: input.label, provider: input.provider, key };
  if (input.baseUrl !== undefined) args.baseUrl = input.baseUrl;
  return (await invokeHost('vault_create', args)) as KeyRecord;
}

export async function removeKeyOnHost(id: string): Promise<void> {
  await invokeHost('vault_delete', { id });
}

export async function testKeyOnHost(id: string): Promise<KeyTestResult> {
  return (await invokeHost('vault_test', { id })) as KeyTestResult;
}

export function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
