import { useId, useState } from 'react';

import { AddKeyForm } from './AddKeyForm.tsx';
import {
  createKeyOnHost,
  listKeysOnHost,
  removeKeyOnHost,
  testKeyOnHost,
} from './key-operations.ts';
import type { KeyOperations } from './key-operations.ts';
import { KeyRow } from './KeyRow.tsx';
import { useKeyList } from './use-key-list.ts';
import './keyvault.css';

export type KeyVaultViewProps = KeyOperations;

/**
 * The user's own provider API keys: listed, added, tested and deleted. The
 * keys are held by the host in the system keychain; after saving, the view
 * only ever sees the preview the host returns.
 */
export function KeyVaultView({
  listKeys = listKeysOnHost,
  createKey = createKeyOnHost,
  removeKey = removeKeyOnHost,
  testKey = testKeyOnHost,
}: KeyVaultViewProps) {
  const list = useKeyList(listKeys);
  const [adding, setAdding] = useState(false);
  const headingId = useId();

  async function remove(id: string) {
    await removeKey(id);
    list.drop(id);
  }

  return (
    <section className="byok-view" data-testid="byok-view" aria-labelledby={headingId}>
      <div className="byok-header">
        <h2 className="byok-heading" id={headingId}>
          API Keys
        </h2>
        <button
          type="button"
          className="btn-p"
          data-testid="byok-add-btn"
          onClick={() => setAdding((open) => !open)}
        >
          {adding ? 'Cancel' : '+ Add Key'}
        </button>
      </div>
      {adding && (
        <AddKeyForm
          createKey={createKey}
          onSaved={(record) => {
            list.append(record);
            setAdding(false);
          }}
          onCancel={() => setAdding(false)}
        />
      )}
      {list.loading && (
        <p className="byok-loading" data-testid="byok-loading">
          Loading keys…
        </p>
      )}
      {list.loadError !== undefined && (
        <p className="byok-error" data-testid="byok-load-error" role="alert">
          {list.loadError}
        </p>
      )}
      {!list.loading && list.records.length === 0 && !adding && (
        <p className="byok-empty" data-testid="byok-empty">
          No API keys configured. Add one to get started.
        </p>
      )}
      {list.records.length > 0 && (
        <ul className="byok-key-list" data-testid="byok-key-list">
          {list.records.map((record) => (
            <KeyRow key={record.id} record={record} testKey={testKey} removeKey={remove} />
          ))}
        </ul>
      )}
    </section>
  );
}
