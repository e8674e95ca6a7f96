import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';

import { KnowledgeView } from './KnowledgeView.tsx';

it('shows the single word Knowledge', () => {
  render(<KnowledgeView />);
  expect(screen.getByTestId('knowledge-view')).toHaveTextContent(/^Knowledge$/);
});
