import { invokeHost } from '../../foundation/host/host-bridge.ts';
import type { KeyInput, KeyRecord, KeyTestResult } from './records.ts';

/** What `vault_create` takes: the record's fields and the key itself. */
interface NewKeyArguments {
  label: string;
  provider: string;
  key: string;
  /** Left out when the key has no base URL of its own. */
  baseUrl?: string;
}

declare module '../../foundation/host/host-commands.ts' {
  interface HostCommands {
    vault_list: { args: NoArguments; result: KeyRecord[] };
    vault_create: { args: NewKeyArguments; result: KeyRecord };
    vault_delete: { args: { id: string }; result: null };
    /** Answers once the provider has; a test that failed is a result with `ok` false. */
    vault_test: { args: { id: string }; result: KeyTestResult };
  }
}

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
  return await invokeHost('vault_list');
}

/** The key goes to the host, which keeps it in the system keychain; only its record comes back. */
export async function createKeyOnHost(input: KeyInput, key: string): Promise<KeyRecord> {
  const args: NewKeyArguments = { label: input.label, provider: input.provider, key };
  if (input.baseUrl !== undefined) args.baseUrl = input.baseUrl;
  return await invokeHost('vault_create', args);
}

export async function removeKeyOnHost(id: string): Promise<void> {
  await invokeHost('vault_delete', { id });
}

export async function testKeyOnHost(id: string): Promise<KeyTestResult> {
  return await invokeHost('vault_test', { id });
}
