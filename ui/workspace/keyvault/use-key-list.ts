import { useEffect, useRef, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import type { KeyRecord } from './records.ts';

export interface KeyListState {
  readonly records: readonly KeyRecord[];
  readonly loading: boolean;
  readonly loadError: string | undefined;
  append(record: KeyRecord): void;
  drop(id: string): void;
}

/**
 * The list of stored keys: loaded once when the view opens (and again when a
 * different list function is handed in), then changed only by appending a
 * saved key and dropping a deleted one.
 */
export function useKeyList(listKeys: () => Promise<readonly KeyRecord[]>): KeyListState {
  const [records, setRecords] = useState<readonly KeyRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | undefined>(undefined);
  const shown = useRef(false);

  useEffect(() => {
    shown.current = true;
    // A load that an earlier list function started and that ends late must
    // not overwrite what the current one found.
    let current = true;
    setLoading(true);
    listKeys().then(
      (listed) => {
        if (!current) return;
        setRecords(listed);
        setLoadError(undefined);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!current) return;
        setLoadError(errorText(failure));
        setLoading(false);
      },
    );
    return () => {
      current = false;
      shown.current = false;
    };
  }, [listKeys]);

  return {
    records,
    loading,
    loadError,
    append: (record) => {
      if (shown.current) setRecords((held) => [...held, record]);
    },
    drop: (id) => {
      if (shown.current) setRecords((held) => held.filter((record) => record.id !== id));
    },
  };
}
