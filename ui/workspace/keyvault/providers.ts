/** A model provider the vault keeps keys for, in the order of the provider select. */
export interface ProviderEntry {
  readonly id: string;
  readonly displayName: string;
  /** The key field's placeholder: the provider's published key prefix and "…". */
  readonly keyPlaceholder: string;
}

export const OPENAI_COMPATIBLE = 'openai-compatible';
export const DEFAULT_PROVIDER = 'anthropic';

export const PROVIDERS: readonly ProviderEntry[] = [
  { id: 'anthropic', displayName: 'Anthropic', keyPlaceholder: 'sk-ant-…' },
  { id: 'openai', displayName: 'OpenAI', keyPlaceholder: 'sk-…' },
  { id: OPENAI_COMPATIBLE, displayName: 'OpenAI-Compatible', keyPlaceholder: 'Enter API key' },
  { id: 'xai', displayName: 'xAI (Grok)', keyPlaceholder: 'xai-…' },
  { id: 'groq', displayName: 'Groq', keyPlaceholder: 'gsk_…' },
  { id: 'deepseek', displayName: 'DeepSeek', keyPlaceholder: 'sk-…' },
];

/** The entry for a provider id; an id the table lacks is shown as it is. */
export function providerEntry(id: string): ProviderEntry {
  return (
    PROVIDERS.find((provider) => provider.id === id) ?? {
      id,
      displayName: id,
      keyPlaceholder: '',
    }
  );
}
