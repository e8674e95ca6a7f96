import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { MemoryRouter, Route, Routes, useParams } from '../../foundation/routing/router.ts';
import { AgentsCount, useAgentRunsStore, usePacksStore } from '../catalogue/index.ts';
import { AgentsView } from './AgentsView.tsx';

const initialPacks = usePacksStore.getState();
const initialRuns = useAgentRunsStore.getState();

afterEach(() => {
  usePacksStore.setState(initialPacks, true);
  useAgentRunsStore.setState(initialRuns, true);
});

function OpenedAgent() {
  return <p>opened {useParams().id}</p>;
}

function showAgents() {
  render(
    <MemoryRouter initialEntries={['/agents']}>
      <AgentsCount />
      <Routes>
        <Route path="/agents" element={<AgentsView />} />
        <Route path="/agents/:id" element={<OpenedAgent />} />
      </Routes>
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const cardNames = () =>
  screen
    .queryAllByTestId('agent-card')
    .map((card) => card.querySelector('.agent-card-name')?.textContent);

describe('agents view', () => {
  it('lists the sample agents by name with the count 7 / 7', () => {
    showAgents();
    expect(cardNames()).toEqual([
      'Blog Writer',
      'Code Reviewer',
      'Doc Writer',
      'Escalation Handler',
      'SEO Optimizer',
      'Social Media',
      'Support Bot',
    ]);
    expect(screen.getByTestId('agents-shown-count')).toHaveTextContent('7 / 7');
  });

  it.each([
    { pack: 'Dev Tools Pack', status: 'Live', shown: ['Code Reviewer'], count: '1 / 7' },
    { pack: 'All packs', status: 'Draft', shown: ['SEO Optimizer'], count: '1 / 7' },
    { pack: 'Customer Support', status: 'Paused', shown: [], count: '0 / 7' },
  ])('filters by $pack and $status', async ({ pack, status, shown, count }) => {
    const user = showAgents();
    await user.selectOptions(screen.getByLabelText('Filter by pack'), pack);
    await user.selectOptions(screen.getByLabelText('Filter by status'), status);
    expect(cardNames()).toEqual(shown);
    expect(screen.getByTestId('agents-shown-count')).toHaveTextContent(count);
    // The dashed box stands in for the grid exactly when nothing is left.
    expect(screen.queryByTestId('agents-grid') === null).toBe(shown.length === 0);
    expect(screen.queryByText('No agents match the current filters.') !== null).toBe(
      shown.length === 0,
    );
  });

  it('sorts by last run with the agents that never ran last', async () => {
    const user = showAgents();
    await user.selectOptions(screen.getByLabelText('Sort agents'), 'Sort: Last run');
    expect(cardNames()).toEqual([
      'Social Media',
      'Blog Writer',
      'Code Reviewer',
      'SEO Optimizer',
      'Doc Writer',
      'Support Bot',
      'Escalation Handler',
    ]);
  });

  it('shows each card status, model and last run date', () => {
    showAgents();
    const blog = screen.getAllByTestId('agent-card')[0] as HTMLElement;
    expect(within(blog).getByTestId('status-live')).toHaveStyle({ color: 'var(--moss)' });
    expect(blog).toHaveTextContent('anthropic · claude-opus-4-5');
    expect(blog).toHaveTextContent(
      `Last run: ${new Date('2026-04-19T08:00:00Z').toLocaleDateString()}`,
    );
    const neverRun = screen
      .getAllByTestId('agent-card')
      .filter((card) => card.textContent?.includes('Never run'));
    expect(neverRun).toHaveLength(4);
  });

  it('opens the detail page of a clicked card', async () => {
    const user = showAgents();
    await user.click(screen.getByText('Code Reviewer'));
    expect(screen.getByText('opened agent-review')).toBeInTheDocument();
  });

  it('drops an uninstalled pack from the cards, the pack filter and the sidebar count', async () => {
    showAgents();
    expect(screen.getByTestId('agents-count')).toHaveTextContent(/^5\/7$/);
    await act(() => usePacksStore.getState().uninstall('dev-tools'));
    expect(screen.getByTestId('agents-count')).toHaveTextContent(/^4\/5$/);
    expect(cardNames()).not.toContain('Code Reviewer');
    expect(screen.queryByRole('option', { name: 'Dev Tools Pack' })).not.toBeInTheDocument();
    expect(screen.getByTestId('agents-shown-count')).toHaveTextContent('5 / 5');
  });
});

describe('sample agents', () => {
  it.each([
    { name: 'the sample catalogue', packs: initialPacks.packs, chips: 1 },
    // The same content read from the user's own packs is not sample data.
    {
      name: "packs of the user's own",
      packs: initialPacks.packs.map((pack) => ({ ...pack })),
      chips: 0,
    },
  ])('with $name, the title says so $chips time(s)', ({ packs, chips }) => {
    usePacksStore.setState({ packs });
    showAgents();
    const header = screen.getByRole('heading', { name: 'Agents' }).closest('header') as HTMLElement;
    expect(within(header).queryAllByTestId('sample-chip')).toHaveLength(chips);
    expect(screen.queryAllByTestId('sample-chip')).toHaveLength(chips);
  });
});
