export { KnowledgeView } from './KnowledgeView.tsx';
