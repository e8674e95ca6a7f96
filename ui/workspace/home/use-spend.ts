import { useEffect, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { getSpend } from '../../foundation/service/index.ts';
import type { SpendRange, SpendReport } from '../../foundation/service/index.ts';

export const SPEND_RANGES: readonly { readonly label: string; readonly value: SpendRange }[] = [
  { label: '7d', value: '7d' },
  { label: '30d', value: '30d' },
  { label: 'MTD', value: 'month' },
];

export interface SpendState {
  readonly range: SpendRange;
  /** The last report received; it stays while another range loads or after a failure. */
  readonly report: SpendReport | undefined;
  readonly loading: boolean;
  readonly error: string | undefined;
  chooseRange(range: SpendRange): void;
}

/**
 * The spend of the selected range, loaded when the panel opens and whenever
 * the range changes. A reply that arrives after the user has picked another
 * range, or after the panel has closed, is dropped, so the panel never shows
 * one range's figures under another range's button.
 */
export function useSpend(): SpendState {
  const [range, setRange] = useState<SpendRange>('7d');
  const [report, setReport] = useState<SpendReport | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | undefined>(undefined);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(undefined);
    getSpend(range).then(
      (reply) => {
        if (!current) return;
        setReport(reply);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!current) return;
        setError(errorText(failure, 'Failed to load spend'));
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [range]);

  return { range, report, loading, error, chooseRange: setRange };
}
