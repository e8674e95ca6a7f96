import { useEffect, useRef, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { addedText, keyDescription, testResultText } from './key-text.ts';
import type { KeyRecord, KeyTestResult } from './records.ts';

export interface KeyRowProps {
  readonly record: KeyRecord;
  readonly testKey: (id: string) => Promise<KeyTestResult>;
  /** Resolves once the key is gone; the list then drops the row. */
  readonly removeKey: (id: string) => Promise<void>;
}

/** One stored key: what it is, its last test, and Test and two-click Delete. */
export function KeyRow({ record, testKey, removeKey }: KeyRowProps) {
  const [result, setResult] = useState<KeyTestResult | undefined>(undefined);
  const [testing, setTesting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  // A test that ends after the row has gone changes nothing.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  async function test() {
    setResult(undefined);
    setTesting(true);
    let outcome: KeyTestResult;
    try {
      outcome = await testKey(record.id);
    } catch (failure) {
      outcome = { ok: false, latencyMs: 0, error: errorText(failure) };
    }
    if (!shown.current) return;
    setResult(outcome);
    setTesting(false);
  }

  // The first click only asks; the confirmation lasts until the row goes,
  // so after a failed delete a further click simply tries again.
  async function remove() {
    if (!confirming) {
      setConfirming(true);
      return;
    }
    try {
      await removeKey(record.id);
    } catch (failure) {
      console.warn('key delete failed:', failure);
    }
  }

  return (
    <li className="byok-row" data-testid={`byok-key-row-${record.id}`}>
      <div className="byok-row-text">
        <p className="byok-row-label">{record.label}</p>
        <p className="byok-row-detail">{keyDescription(record)}</p>
        <p className="byok-row-date">{addedText(record.createdAt)}</p>
        {result !== undefined && (
          <p
            className={result.ok ? 'byok-test-ok' : 'byok-test-error'}
            data-testid={`byok-test-result-${record.id}`}
          >
            {testResultText(result)}
          </p>
        )}
      </div>
      <div className="byok-row-buttons">
        <button
          type="button"
          className="byok-test"
          data-testid={`byok-test-btn-${record.id}`}
          disabled={testing}
          onClick={() => void test()}
        >
          {testing ? 'Testing…' : 'Test'}
        </button>
        <button
          type="button"
          className={confirming ? 'byok-delete byok-delete-confirm' : 'byok-delete'}
          data-testid={`byok-delete-btn-${record.id}`}
          onClick={() => void remove()}
        >
          {confirming ? 'Confirm?' : 'Delete'}
        </button>
      </div>
    </li>
  );
}
