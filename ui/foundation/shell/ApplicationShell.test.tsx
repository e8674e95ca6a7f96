import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from '../routing/router.ts';
import { describe, expect, it } from 'vitest';

import { useSettingsStore } from '../settings/settings-store.ts';
import { ApplicationShell } from './ApplicationShell.tsx';
import { isNavLinkActive, NAV_GROUPS } from './nav-groups.ts';

const ALL_LINKS = NAV_GROUPS.flatMap((group) => group.links);

function activeLinks(currentPath: string) {
  return ALL_LINKS.filter((link) => isNavLinkActive(link.path, currentPath)).map(
    (link) => link.label,
  );
}

describe('sidebar active rule', () => {
  it.each([
    { path: '/', active: ['Home'] },
    { path: '/agents', active: ['Agents'] },
    { path: '/agents/agent-blog', active: ['Agents'] },
    { path: '/agents/agent-blog/runs', active: ['Agents'] },
    // A shared prefix is not "beneath": /agentsx is another path.
    { path: '/agentsx', active: [] },
    { path: '/runs', active: ['Runs'] },
    { path: '/onboarding', active: [] },
    { path: '/settings/keys', active: ['Settings'] },
  ])('$path lights $active', ({ path, active }) => {
    expect(activeLinks(path)).toEqual(active);
  });
});

function renderShell(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <ApplicationShell
        routes={[
          { path: '/', element: <p>home view</p> },
          { path: '/agents', element: <p>agents view</p> },
        ]}
      />
    </MemoryRouter>,
  );
}

describe('application shell', () => {
  it('shows the groups, the links in order and the fixed plan panel', () => {
    renderShell('/');
    const sidebar = screen.getByTestId('sidebar');
    expect(
      within(sidebar)
        .getAllByRole('link')
        .map((link) => link.textContent),
    ).toEqual([
      'Home',
      'Agents',
      'Marketplace',
      'Terminal',
      'Knowledge',
      'Packs',
      'Runs',
      'Settings',
    ]);
    expect(within(sidebar).getByText('§ workspace')).toBeInTheDocument();
    expect(within(sidebar).getByTestId('manage-plan')).toHaveTextContent('Manage Plan');
    expect(screen.getByPlaceholderText('Search agents, packs... (CTRL+K)')).toBeInTheDocument();
    expect(screen.getByText('home view')).toBeInTheDocument();
  });

  it('leaves the content area empty on a path outside the route table', () => {
    renderShell('/agents/agent-blog/runs');
    expect(screen.getByTestId('content-area')).toBeEmptyDOMElement();
    expect(screen.getByTestId('nav-agents')).toHaveAttribute('aria-current', 'page');
    expect(screen.getByTestId('nav-home')).not.toHaveAttribute('aria-current');
  });

  it('navigates on a link click and moves the active mark', async () => {
    renderShell('/');
    await userEvent.click(screen.getByTestId('nav-agents'));
    expect(screen.getByText('agents view')).toBeInTheDocument();
    expect(screen.getByTestId('nav-agents')).toHaveAttribute('aria-current', 'page');
    expect(screen.getByTestId('nav-home')).not.toHaveAttribute('aria-current');
  });

  it('offers every theme and font set, and a choice changes the store and the document', async () => {
    renderShell('/');
    const themes = screen.getByRole('combobox', { name: 'Theme switcher' });
    const fonts = screen.getByRole('combobox', { name: 'Font switcher' });
    expect(within(themes).getAllByRole('option')).toHaveLength(11);
    expect(within(fonts).getAllByRole('option')).toHaveLength(21);
    await userEvent.selectOptions(themes, 'emerald');
    await userEvent.selectOptions(fonts, 'swiss');
    expect(useSettingsStore.getState().theme).toBe('emerald');
    expect(useSettingsStore.getState().font).toBe('swiss');
    expect(document.documentElement.dataset.theme).toBe('emerald');
    expect(document.documentElement.style.getPropertyValue('--f-sans')).toBe(
      '"Unbounded", system-ui, sans-serif',
    );
    expect(themes).toHaveValue('emerald');
  });
});
