import type { RankedText, SearchKind } from './search-ranking.ts';

/** What opening a result may do beyond its own store calls. */
export interface SearchActions {
  navigate(path: string): void;
}

export interface SearchResult extends RankedText {
  /** Unique within its kind; shown to tests as `data-id`. */
  readonly id: string;
  /** A second, quieter line: a pack's id, a run's status and age. */
  readonly detail?: string;
  open(actions: SearchActions): void;
}

/**
 * One kind of thing the search finds. The layers that own the data write
 * their sources (the packs and runs come from the service, the agents from
 * the local catalogue), and the UI root hands them to the top bar.
 */
export interface SearchSource {
  readonly kind: SearchKind;
  load(): Promise<readonly SearchResult[]>;
}

interface CachedLoad {
  readonly loadedAt: number;
  readonly results: Promise<readonly SearchResult[]>;
}

/** How long loaded results are used again before a focus loads them anew. */
export const SEARCH_CACHE_MILLISECONDS = 30_000;

/**
 * Loads every source and keeps each answer for a short while, so that
 * focusing the field again and again asks the service once. A source that
 * fails gives no results this time and is asked again at the next load;
 * the others' results still show.
 */
export function createSearchCache(
  sources: readonly SearchSource[],
  now: () => number = Date.now,
  maxAge: number = SEARCH_CACHE_MILLISECONDS,
) {
  const cached = new Map<SearchSource, CachedLoad>();

  function loadSource(source: SearchSource): Promise<readonly SearchResult[]> {
    const held = cached.get(source);
    if (held !== undefined && now() - held.loadedAt < maxAge) return held.results;
    const results = source.load();
    cached.set(source, { loadedAt: now(), results });
    results.catch(() => {
      if (cached.get(source)?.results === results) cached.delete(source);
    });
    return results;
  }

  return {
    async load(): Promise<SearchResult[]> {
      const answers = await Promise.allSettled(sources.map(loadSource));
      return answers.flatMap((answer) => (answer.status === 'fulfilled' ? answer.value : []));
    },
  };
}

export type SearchCache = ReturnType<typeof createSearchCache>;
