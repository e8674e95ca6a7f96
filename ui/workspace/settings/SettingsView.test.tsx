import { render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';

import { MemoryRouter } from '../../foundation/routing/router.ts';
import { SettingsView } from './SettingsView.tsx';

// The notifications section follows the address ("Manage Plan" names its
// budget field), so the page is drawn inside a router.
function renderInRouter(view: ReactNode) {
  render(<MemoryRouter initialEntries={['/settings']}>{view}</MemoryRouter>);
}

/** Each part of the page: the notifications section by name, the others by their text. */
function sections() {
  return [...screen.getByTestId('settings-view').children].map((child) =>
    child.matches('[data-testid="notice-settings"]') ? 'notifications' : child.textContent,
  );
}

describe('settings view', () => {
  it('shows the heading, then notifications, the key vault section and the bridge section', () => {
    renderInRouter(
      <SettingsView
        keyVaultSection={<section data-testid="vault">API Keys</section>}
        bridgeSection={<section data-testid="bridge">Bridge Daemon</section>}
      />,
    );
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Settings');
    expect(sections()).toEqual(['Settings', 'notifications', 'API Keys', 'Bridge Daemon']);
    expect(screen.getByRole('switch', { name: /Desktop notifications/ })).toBeChecked();
    expect(screen.getByRole('textbox', { name: /Monthly budget/ })).toHaveValue('');
  });

  it('leaves no place for a key vault section it was not given', () => {
    renderInRouter(<SettingsView bridgeSection={<section>Bridge Daemon</section>} />);
    expect(sections()).toEqual(['Settings', 'notifications', 'Bridge Daemon']);
  });
});
