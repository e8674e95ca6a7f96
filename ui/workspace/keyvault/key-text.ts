import { providerEntry } from './providers.ts';
import type { KeyRecord, KeyTestResult } from './records.ts';

/** "OpenAI · sk-a…WXYZ", with " · <base URL>" when the key has one. */
export function keyDescription(record: KeyRecord): string {
  const parts = [providerEntry(record.provider).displayName, record.keyPreview];
  if (record.baseUrl !== undefined && record.baseUrl !== '') parts.push(record.baseUrl);
  return parts.join(' · ');
}

/** "Added <local date>"; a time the page cannot read is shown as the host sent it. */
export function addedText(createdAt: string): string {
  const time = new Date(createdAt);
  return `Added ${Number.isNaN(time.getTime()) ? createdAt : time.toLocaleDateString()}`;
}

/** "OK · 412ms · 2 models" or "Error: <reason>". */
export function testResultText(result: KeyTestResult): string {
  if (!result.ok) return `Error: ${result.error ?? ''}`;
  return `OK · ${result.latencyMs}ms · ${result.models?.length ?? 0} models`;
}
