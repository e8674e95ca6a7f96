export { PACK_SEARCH_SOURCE, RUN_SEARCH_SOURCE } from './pack-run-sources.ts';
