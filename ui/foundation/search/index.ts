// The top bar's search: the field, the ranking and the sources the shell itself offers.
export { GlobalSearch } from './GlobalSearch.tsx';
export { foldText, rankResults } from './search-ranking.ts';
export type { RankedText, SearchKind } from './search-ranking.ts';
export { createSearchCache } from './search-sources.ts';
export type { SearchActions, SearchResult, SearchSource } from './search-sources.ts';
export { SHELL_SEARCH_SOURCES } from './shell-sources.ts';
