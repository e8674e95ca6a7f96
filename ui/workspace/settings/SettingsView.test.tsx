import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { SettingsView } from './SettingsView.tsx';

describe('settings view', () => {
  it('shows the heading, then the key vault section, then the bridge section', () => {
    render(
      <SettingsView
        keyVaultSection={<section data-testid="vault">API Keys</section>}
        bridgeSection={<section data-testid="bridge">Bridge Daemon</section>}
      />,
    );
    const view = screen.getByTestId('settings-view');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Settings');
    expect([...view.children].map((child) => child.textContent)).toEqual([
      'Settings',
      'API Keys',
      'Bridge Daemon',
    ]);
  });

  it('leaves no place for a key vault section it was not given', () => {
    render(<SettingsView bridgeSection={<section>Bridge Daemon</section>} />);
    expect([...screen.getByTestId('settings-view').children].map((c) => c.textContent)).toEqual([
      'Settings',
      'Bridge Daemon',
    ]);
  });
});
