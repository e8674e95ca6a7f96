export { AgentsView } from './AgentsView.tsx';
