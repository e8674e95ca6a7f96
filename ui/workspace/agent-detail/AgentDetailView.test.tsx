import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { MemoryRouter, Route, Routes } from '../../foundation/routing/router.ts';
import { useAgentRunsStore, usePacksStore } from '../catalogue/index.ts';
import { AgentDetailView } from './AgentDetailView.tsx';
import { formatDuration, overviewValueTestId } from './run-format.ts';

const initialPacks = usePacksStore.getState();
const initialRuns = useAgentRunsStore.getState();

afterEach(() => {
  usePacksStore.setState(initialPacks, true);
  useAgentRunsStore.setState(initialRuns, true);
});

function showAgent(id: string) {
  render(
    <MemoryRouter initialEntries={[`/agents/${id}`]}>
      <Routes>
        <Route path="/agents" element={<p>agents list</p>} />
        <Route path="/agents/:id" element={<AgentDetailView />} />
      </Routes>
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const runCells = () =>
  screen
    .queryAllByTestId('run-row')
    .map((row) => [...row.children].map((cell) => cell.textContent));

describe('agent detail', () => {
  it('shows the header, the tabs and the overview of Code Reviewer', () => {
    showAgent('agent-review');
    expect(screen.getByTestId('agent-name')).toHaveTextContent('Code Reviewer');
    expect(screen.getByTestId('agent-status')).toHaveTextContent('live');
    expect(screen.getByTestId('agent-status')).toHaveStyle({ color: 'var(--moss)' });
    expect(screen.getByTestId('agent-pack')).toHaveTextContent('Pack: Dev Tools Pack');
    expect(screen.getByTestId('agent-version')).toHaveTextContent('v2.0.1');
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      'Overview',
      'Runs (1)',
      'Config',
      'Logs',
    ]);
    expect(screen.getByTestId('tab-overview')).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByTestId('overview-provider')).toHaveTextContent('anthropic');
    expect(screen.getByTestId('overview-model')).toHaveTextContent('claude-opus-4-5');
    expect(screen.getByTestId('overview-prompt-tokens')).toHaveTextContent((2100).toLocaleString());
    expect(screen.getByTestId('overview-adapter')).toHaveTextContent('bridge/anthropic');
  });

  it.each([
    {
      id: 'agent-blog',
      rows: [
        { status: 'completed', tokens: 3842, duration: '150.0s' },
        { status: 'completed', tokens: 1204, duration: '105.0s' },
      ],
      colour: 'var(--moss)',
    },
    {
      id: 'agent-social',
      rows: [{ status: 'running', tokens: 512, duration: '—' }],
      colour: 'var(--mustard)',
    },
    {
      id: 'agent-review',
      rows: [{ status: 'failed', tokens: 290, duration: '320.0s' }],
      colour: '#c0392b',
    },
  ])('lists the runs of $id, newest first', async ({ id, rows, colour }) => {
    const user = showAgent(id);
    await user.click(screen.getByTestId('tab-runs'));
    expect(runCells().map((cells) => cells.slice(1))).toEqual(
      rows.map((row) => [row.status, `${row.tokens.toLocaleString()} tok`, row.duration]),
    );
    const [firstRow] = screen.getAllByTestId('run-row');
    expect(firstRow?.children[1]).toHaveStyle({ color: colour });
  });

  it('says when an agent has no runs, and shows the placeholders', async () => {
    const user = showAgent('agent-docs');
    expect(screen.getByTestId('agent-status')).toHaveStyle({ color: 'var(--ink-3)' });
    await user.click(screen.getByTestId('tab-runs'));
    expect(screen.getByTestId('tab-content-runs')).toHaveTextContent('No runs recorded yet.');
    await user.click(screen.getByTestId('tab-config'));
    expect(screen.getByTestId('tab-content-config')).toHaveTextContent(
      'Config editor — coming in D5 (BYOK vault wire-up)',
    );
    await user.click(screen.getByTestId('tab-logs'));
    expect(screen.getByTestId('tab-content-logs')).toHaveTextContent(
      'Live log stream — coming in D5 (PTY/IPC wire-up)',
    );
    expect(screen.getByTestId('tab-logs')).toHaveAttribute('aria-selected', 'true');
  });

  it('shows only the not-found panel for an unknown agent, leading back to the list', async () => {
    const user = showAgent('no-such-agent');
    expect(screen.getByTestId('agent-not-found')).toHaveTextContent('Agent not found');
    expect(screen.queryByTestId('agent-header')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '← Back to Agents' }));
    expect(screen.getByText('agents list')).toBeInTheDocument();
  });

  it('turns into the not-found panel when the agent pack is uninstalled', async () => {
    showAgent('agent-review');
    expect(screen.getByTestId('agent-header')).toBeInTheDocument();
    await act(() => usePacksStore.getState().uninstall('dev-tools'));
    expect(screen.getByTestId('agent-not-found')).toBeInTheDocument();
  });
});

describe('run and overview formats', () => {
  it.each([
    { duration: 150000, text: '150.0s' },
    { duration: 105049, text: '105.0s' },
    { duration: 0, text: '0.0s' },
    { duration: null, text: '—' },
  ])('writes $duration ms as $text', ({ duration, text }) => {
    expect(formatDuration(duration)).toBe(text);
  });

  it.each([
    { label: 'Prompt tokens', id: 'overview-prompt-tokens' },
    { label: 'Prompt \t  tokens', id: 'overview-prompt-tokens' },
    { label: 'Adapter', id: 'overview-adapter' },
  ])('names the value of $label', ({ label, id }) => {
    expect(overviewValueTestId(label)).toBe(id);
  });
});
