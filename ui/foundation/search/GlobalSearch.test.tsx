import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { MemoryRouter, Route, Routes, useLocation } from '../routing/router.ts';
import { useSettingsStore } from '../settings/settings-store.ts';
import { GlobalSearch } from './GlobalSearch.tsx';
import type { SearchResult, SearchSource } from './search-sources.ts';
import { SHELL_SEARCH_SOURCES } from './shell-sources.ts';

afterEach(() => {
  useSettingsStore.setState({ theme: 'tangerine', font: 'riso' });
});

const opened: string[] = [];

function result(id: string, title: string, kind: SearchResult['kind'] = 'pack'): SearchResult {
  return { kind, id, title, open: () => opened.push(id) };
}

/** A source that counts its loads, answering with these results or failing. */
function countingSource(kind: SearchResult['kind'], answer: () => Promise<SearchResult[]>) {
  const source: SearchSource & { loads: number } = {
    kind,
    loads: 0,
    load() {
      source.loads += 1;
      return answer();
    },
  };
  return source;
}

function Path() {
  return <p data-testid="path">{useLocation().pathname}</p>;
}

function renderSearch(sources: readonly SearchSource[]) {
  render(
    <MemoryRouter initialEntries={['/']}>
      <GlobalSearch sources={sources} />
      <button type="button">elsewhere</button>
      <Routes>
        <Route path="*" element={<Path />} />
      </Routes>
    </MemoryRouter>,
  );
  return { user: userEvent.setup(), field: screen.getByRole('combobox', { name: 'Search' }) };
}

const shownIds = () =>
  screen.queryAllByTestId('global-search-result').map((item) => item.getAttribute('data-id'));

const activeText = (field: HTMLElement) => {
  const id = field.getAttribute('aria-activedescendant');
  return id === null ? undefined : document.getElementById(id)?.getAttribute('data-id');
};

describe('global search field', () => {
  const PACKS = [
    result('nightly', 'Nightly report'),
    result('reporter', 'Reporter'),
    result('deploy', 'Deploy'),
  ];

  it('loads nothing until focused, then once while its results are fresh', async () => {
    const source = countingSource('pack', async () => PACKS);
    const { user, field } = renderSearch([source]);
    expect(source.loads).toBe(0);
    await user.click(field);
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    await user.click(field);
    expect(source.loads).toBe(1);
  });

  it('ranks as the user types and lists each result with its kind and id', async () => {
    const { user, field } = renderSearch([
      countingSource('pack', async () => PACKS),
      ...SHELL_SEARCH_SOURCES,
    ]);
    await user.type(field, 'rep');
    const list = screen.getByTestId('global-search-results');
    expect(list).toBeVisible();
    expect(field).toHaveAttribute('aria-expanded', 'true');
    expect(shownIds()).toEqual(['reporter', 'nightly']);
    await user.clear(field);
    await user.type(field, 'ocean');
    const [theme] = within(list).getAllByTestId('global-search-result');
    expect(theme).toHaveAttribute('data-kind', 'theme');
    expect(theme).toHaveAttribute('data-id', 'ocean');
    await user.clear(field);
    await user.type(field, 'qqq');
    expect(within(list).getByText('No matches')).toBeInTheDocument();
  });

  it('moves through the list with the arrows, wrapping, and opens the active one with Enter', async () => {
    opened.length = 0;
    const { user, field } = renderSearch([countingSource('pack', async () => PACKS)]);
    await user.type(field, 'e');
    // "e" matches inside every title: the given order holds.
    expect(shownIds()).toEqual(['nightly', 'reporter', 'deploy']);
    expect(activeText(field)).toBe('nightly');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(activeText(field)).toBe('deploy');
    expect(screen.getByRole('option', { selected: true })).toHaveAttribute('data-id', 'deploy');
    await user.keyboard('{ArrowDown}');
    expect(activeText(field)).toBe('nightly');
    await user.keyboard('{ArrowUp}');
    expect(activeText(field)).toBe('deploy');
    await user.keyboard('{Enter}');
    expect(opened).toEqual(['deploy']);
    // Opening a result closes the list and leaves the field for the next search.
    expect(field).toHaveValue('');
    expect(field).not.toHaveFocus();
    expect(screen.getByTestId('global-search-results')).not.toBeVisible();
  });

  it('closes the list with Escape, keeping the text, and opens it again with an arrow', async () => {
    opened.length = 0;
    const { user, field } = renderSearch([countingSource('pack', async () => PACKS)]);
    await user.type(field, 'deploy');
    await user.keyboard('{Escape}');
    expect(screen.getByTestId('global-search-results')).not.toBeVisible();
    expect(field).toHaveAttribute('aria-expanded', 'false');
    expect(field).not.toHaveAttribute('aria-activedescendant');
    expect(field).toHaveValue('deploy');
    // Enter on a closed list opens nothing.
    await user.keyboard('{Enter}');
    expect(opened).toEqual([]);
    await user.keyboard('{ArrowDown}');
    expect(shownIds()).toEqual(['deploy']);
    expect(screen.getByTestId('global-search-results')).toBeVisible();
  });

  it('opens a view by its route and applies a theme and a font set through the settings', async () => {
    const { user, field } = renderSearch(SHELL_SEARCH_SOURCES);
    await user.type(field, 'runs{Enter}');
    expect(screen.getByTestId('path')).toHaveTextContent('/runs');
    await user.type(field, 'electric violet{Enter}');
    expect(useSettingsStore.getState().theme).toBe('violet');
    await user.type(field, 'brutal');
    await user.click(screen.getByRole('option', { name: /Brutalist/ }));
    expect(useSettingsStore.getState().font).toBe('brutalist');
  });

  it('shows what the other sources found when one fails, and asks the failed one again', async () => {
    const failing = countingSource('run', () => Promise.reject(new Error('service down')));
    const { user, field } = renderSearch([failing, countingSource('pack', async () => PACKS)]);
    await user.type(field, 'deploy');
    expect(shownIds()).toEqual(['deploy']);
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    await user.click(field);
    expect(failing.loads).toBe(2);
  });

  it('shows results that arrive after the user typed', async () => {
    let answer: (results: SearchResult[]) => void = () => undefined;
    const late = countingSource(
      'pack',
      () =>
        new Promise<SearchResult[]>((resolve) => {
          answer = resolve;
        }),
    );
    const { user, field } = renderSearch([late]);
    await user.type(field, 'deploy');
    expect(within(screen.getByTestId('global-search-results')).getByText('Loading…')).toBeVisible();
    await act(async () => answer(PACKS));
    expect(shownIds()).toEqual(['deploy']);
  });
});

describe('search shortcut', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    {
      platform: 'Linux x86_64',
      keys: '{Control>}k{/Control}',
      focuses: true,
      placeholder: 'CTRL+K',
    },
    { platform: 'Linux x86_64', keys: '{Meta>}k{/Meta}', focuses: false, placeholder: 'CTRL+K' },
    {
      platform: 'Linux x86_64',
      keys: '{Control>}{Shift>}K{/Shift}{/Control}',
      focuses: false,
      placeholder: 'CTRL+K',
    },
    { platform: 'MacIntel', keys: '{Meta>}k{/Meta}', focuses: true, placeholder: 'CMD+K' },
    { platform: 'MacIntel', keys: '{Control>}k{/Control}', focuses: false, placeholder: 'CMD+K' },
  ])('$keys on $platform focuses: $focuses', async ({ platform, keys, focuses, placeholder }) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    const { user, field } = renderSearch([]);
    expect(field).toHaveAttribute('placeholder', `Search agents, packs... (${placeholder})`);
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    await user.keyboard(keys);
    expect(field.matches(':focus')).toBe(focuses);
  });

  it('leaves the key to a widget that handled it, such as a terminal', async () => {
    const { user, field } = renderSearch([]);
    const widget = screen.getByRole('button', { name: 'elsewhere' });
    widget.addEventListener('keydown', (event) => event.preventDefault());
    await user.click(widget);
    await user.keyboard('{Control>}k{/Control}');
    expect(field).not.toHaveFocus();
    expect(widget).toHaveFocus();
  });

  it('leaves the field alone while a modal dialog holds the window', async () => {
    const { user, field } = renderSearch([]);
    const modal = document.createElement('div');
    modal.setAttribute('role', 'dialog');
    modal.setAttribute('aria-modal', 'true');
    document.body.append(modal);
    await user.keyboard('{Control>}k{/Control}');
    expect(field).not.toHaveFocus();
    modal.remove();
    await user.keyboard('{Control>}k{/Control}');
    expect(field).toHaveFocus();
  });

  it('selects the text already typed, so a new search replaces it', async () => {
    const { user, field } = renderSearch([]);
    await user.type(field, 'old');
    await user.click(screen.getByRole('button', { name: 'elsewhere' }));
    await user.keyboard('{Control>}k{/Control}new');
    expect(field).toHaveValue('new');
  });
});
