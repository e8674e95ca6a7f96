export { AgentDetailView } from './AgentDetailView.tsx';
