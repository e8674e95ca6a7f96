import './knowledge.css';

/** A placeholder: the knowledge base has no data and no actions yet. */
export function KnowledgeView() {
  return (
    <div className="knowledge-view" data-testid="knowledge-view">
      Knowledge
    </div>
  );
}
