export { AGENT_SEARCH_SOURCE } from './agent-search-source.ts';
