import { useId, useState } from 'react';
import type { FormEvent } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { DEFAULT_PROVIDER, OPENAI_COMPATIBLE, PROVIDERS, providerEntry } from './providers.ts';
import type { KeyInput, KeyRecord } from './records.ts';

const REQUIRED = 'Label and API key are required.';

export interface AddKeyFormProps {
  readonly createKey: (input: KeyInput, key: string) => Promise<KeyRecord>;
  readonly onSaved: (record: KeyRecord) => void;
  readonly onCancel: () => void;
}

/**
 * The add-key form. It lives only while it is open, so closing it discards
 * its fields and it opens empty, with the first provider and the key hidden.
 */
export function AddKeyForm({ createKey, onSaved, onCancel }: AddKeyFormProps) {
  const [label, setLabel] = useState('');
  const [provider, setProvider] = useState(DEFAULT_PROVIDER);
  const [key, setKey] = useState('');
  const [baseUrl, setBaseUrl] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const ids = { label: useId(), provider: useId(), key: useId(), baseUrl: useId() };

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (label.trim() === '' || key.trim() === '') {
      setError(REQUIRED);
      return;
    }
    setSaving(true);
    setError(undefined);
    // Handed over as typed: the host decides what a valid key is. The Base
    // URL goes along whenever it holds text, even if another provider has
    // been chosen since it was typed.
    const input: KeyInput = baseUrl === '' ? { label, provider } : { label, provider, baseUrl };
    try {
      const record = await createKey(input, key);
      onSaved(record);
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  }

  return (
    <form
      className="byok-form"
      data-testid="byok-add-form"
      onSubmit={(event) => void submit(event)}
    >
      <label className="byok-field-label" htmlFor={ids.label} data-testid="byok-label-label">
        Label
      </label>
      <input
        id={ids.label}
        className="byok-input"
        data-testid="byok-label-input"
        placeholder="My Anthropic Key"
        value={label}
        onChange={(event) => setLabel(event.target.value)}
      />
      <label className="byok-field-label" htmlFor={ids.provider}>
        Provider
      </label>
      <select
        id={ids.provider}
        className="byok-input"
        data-testid="byok-provider-select"
        value={provider}
        onChange={(event) => setProvider(event.target.value)}
      >
        {PROVIDERS.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.displayName}
          </option>
        ))}
      </select>
      <label className="byok-field-label" htmlFor={ids.key}>
        API Key
      </label>
      <div className="byok-key-line">
        <input
          id={ids.key}
          className="byok-input"
          data-testid="byok-key-input"
          type={revealed ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={providerEntry(provider).keyPlaceholder}
          value={key}
          onChange={(event) => setKey(event.target.value)}
        />
        <button
          type="button"
          className="btn-g byok-reveal"
          data-testid="byok-reveal-btn"
          onClick={() => setRevealed((shown) => !shown)}
        >
          {revealed ? 'Hide' : 'Show'}
        </button>
      </div>
      {provider === OPENAI_COMPATIBLE && (
        <>
          <label className="byok-field-label" htmlFor={ids.baseUrl}>
            Base URL
          </label>
          <input
            id={ids.baseUrl}
            className="byok-input"
            data-testid="byok-base-url-input"
            type="url"
            placeholder="https://api.example.com/v1"
            value={baseUrl}
            onChange={(event) => setBaseUrl(event.target.value)}
          />
        </>
      )}
      {error !== undefined && (
        <p className="byok-error" data-testid="byok-form-error" role="alert">
          {error}
        </p>
      )}
      <div className="byok-form-buttons">
        <button type="button" className="btn-g" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="btn-p" data-testid="byok-save-btn" disabled={saving}>
          {saving ? 'Saving…' : 'Save Key'}
        </button>
      </div>
    </form>
  );
}
