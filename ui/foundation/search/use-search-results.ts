import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { rankResults } from './search-ranking.ts';
import { createSearchCache, type SearchResult, type SearchSource } from './search-sources.ts';

export interface SearchResults {
  readonly results: readonly SearchResult[];
  /** True from a load's start until its answer, so the list can say so instead of "No matches". */
  readonly loading: boolean;
  /** Loads the sources' results, from the cache while it is fresh. */
  load(): void;
}

/**
 * The results for a query, ranked as it is typed. Nothing is loaded until
 * the first call of `load` (the field's focus), so the window's start asks
 * the service for nothing.
 */
export function useSearchResults(sources: readonly SearchSource[], query: string): SearchResults {
  const cache = useMemo(() => createSearchCache(sources), [sources]);
  const [loaded, setLoaded] = useState<readonly SearchResult[]>([]);
  const [loading, setLoading] = useState(false);
  const latestLoad = useRef(0);

  useEffect(
    () => () => {
      // An answer after the field has gone is dropped.
      latestLoad.current += 1;
    },
    [],
  );

  const load = useCallback(() => {
    latestLoad.current += 1;
    const current = latestLoad.current;
    setLoading(true);
    void cache.load().then((results) => {
      if (latestLoad.current !== current) return;
      setLoaded(results);
      setLoading(false);
    });
  }, [cache]);

  const results = useMemo(() => rankResults(query, loaded), [query, loaded]);
  return { results, loading, load };
}
