import './styles.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { UiRoot } from './UiRoot.tsx';

const rootElement = document.getElementById('root');
if (rootElement === null) {
  throw new Error('Root element not found');
}
createRoot(rootElement).render(
  <StrictMode>
    <UiRoot />
  </StrictMode>,
);
