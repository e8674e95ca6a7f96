import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { MemoryRouter } from '../../foundation/routing/router.ts';
import { fakeService, heldReply, json } from '../../testing/fake-service.ts';
import type { RouteAnswer } from '../../testing/fake-service.ts';
import { usePacksStore, type LocalPackRecord } from '../catalogue/index.ts';
import { HomeView } from './HomeView.tsx';

const SPEND = (range: string) => `GET /v1/observability/spend?range=${range}`;

const REPORT = {
  projection: { mtd_cost_usd: 4.2, projected_month_cost_usd: 12.4 },
  packs: [
    { pack_id: 'p1', pack_name: 'Echo', total_cost_usd: 0.3, days: [{ tokens: 5 }, { tokens: 9 }] },
    { pack_id: 'p2', pack_name: 'Fail', total_cost_usd: '0.15', days: [] },
  ],
};

const initialPacks = usePacksStore.getState();

afterEach(() => {
  usePacksStore.setState(initialPacks, true);
  vi.unstubAllGlobals();
});

function showHome(routes: Record<string, RouteAnswer[]>) {
  const service = fakeService(routes);
  render(
    <MemoryRouter>
      <HomeView />
    </MemoryRouter>,
  );
  return { service, user: userEvent.setup() };
}

const spendPanel = () => within(screen.getByTestId('spend-panel'));

describe('home dashboard', () => {
  it('shows the headline, the roster and the fixed cards from the sample catalogue', async () => {
    showHome({ [SPEND('7d')]: [json({ packs: [] })] });
    expect(screen.getByTestId('home-headline')).toHaveTextContent('5 deployed. Three waiting.');
    expect(screen.getByTestId('roster-caption')).toHaveTextContent('Agent Roster — 7 agents');
    const seventh = screen.getByTestId('roster-row-agent-escalation');
    expect(seventh).toHaveTextContent(/^07G/);
    expect(within(seventh).getByText('anthropic / claude-sonnet-4-5')).toHaveClass('chip');
    expect(
      within(seventh).getByText('live').closest('.pill')?.querySelector('.dot-live'),
    ).not.toBeNull();
    const messages = Number(seventh.children[5]?.textContent);
    expect(messages).toBeGreaterThanOrEqual(50);
    expect(messages).toBeLessThanOrEqual(549);
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '48');
    await screen.findByText('No pack runs in this period.');
  });

  it('follows the catalogue live', async () => {
    showHome({ [SPEND('7d')]: [json({ packs: [] })] });
    await act(() => usePacksStore.getState().uninstall('dev-tools'));
    expect(screen.getByTestId('home-headline')).toHaveTextContent('4 deployed. Three waiting.');
    expect(screen.getByTestId('roster-caption')).toHaveTextContent('Agent Roster — 5 agents');
    await act(() => usePacksStore.getState().uninstall('content-creator'));
    await act(() => usePacksStore.getState().uninstall('customer-support'));
    expect(screen.getByTestId('home-headline')).toHaveTextContent('No agents yet.');
    await screen.findByText('No pack runs in this period.');
  });
});

describe('spend panel', () => {
  it('shows "—" while loading, then the report in money format with bars against one dollar', async () => {
    const reply = heldReply();
    showHome({ [SPEND('7d')]: [reply.answer] });
    expect(spendPanel().getByText('—')).toBeInTheDocument();
    await act(async () => reply.release(await json(REPORT)()));
    expect(spendPanel().getByTestId('spend-mtd')).toHaveTextContent('$4.20');
    expect(spendPanel().getByTestId('spend-projection')).toHaveTextContent(
      '$12.40 projected month',
    );
    const echo = within(screen.getByTestId('spend-pack-p1'));
    const fail = within(screen.getByTestId('spend-pack-p2'));
    expect(echo.getByText('$0.30')).toBeInTheDocument();
    expect(echo.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '30');
    expect(fail.getByText('$0.15')).toBeInTheDocument();
    expect(fail.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '15');
    // A pack whose days list is empty shows no spark bars.
    expect(screen.getByTestId('spend-pack-p1').querySelectorAll('rect')).toHaveLength(2);
    expect(screen.getByTestId('spend-pack-p2').querySelector('svg')).toBeNull();
  });

  it('asks for the chosen range and sends nothing for the one already chosen', async () => {
    const { service, user } = showHome({
      [SPEND('7d')]: [json({ packs: [] })],
      [SPEND('month')]: [json(REPORT)],
    });
    await screen.findByText('No pack runs in this period.');
    await user.click(screen.getByTestId('range-7d'));
    expect(service.count(SPEND('7d'))).toBe(1);
    await user.click(screen.getByTestId('range-month'));
    await spendPanel().findByText('$4.20');
    expect(service.count(SPEND('month'))).toBe(1);
    expect(screen.getByTestId('range-month')).toHaveAttribute('aria-pressed', 'true');
  });

  it('shows the error in red over $0.00 when no report ever arrived', async () => {
    showHome({ [SPEND('7d')]: [json({ detail: 'Spend store offline' }, 500)] });
    const error = await spendPanel().findByRole('alert');
    expect(error).toHaveTextContent('Spend store offline');
    expect(error).toHaveStyle({ color: '#c0392b' });
    expect(spendPanel().getByTestId('spend-mtd')).toHaveTextContent('$0.00');
    expect(spendPanel().getByText('No pack runs in this period.')).toBeInTheDocument();
  });

  it('keeps the last report under the error after a failed range change', async () => {
    const { user } = showHome({
      [SPEND('7d')]: [json(REPORT)],
      [SPEND('30d')]: [json({ detail: 'Too busy' }, 503)],
    });
    await spendPanel().findByText('$4.20');
    await user.click(screen.getByTestId('range-30d'));
    await spendPanel().findByText('Too busy');
    expect(spendPanel().getByText('$0.30')).toBeInTheDocument();
    expect(spendPanel().getByTestId('spend-projection')).toHaveTextContent(
      '$12.40 projected month',
    );
  });

  // Regression: projection figures sent as decimal texts threw while the
  // panel drew, and the uncaught throw emptied the whole window.
  it('reads projection figures sent as texts', async () => {
    showHome({
      [SPEND('7d')]: [
        json({ ...REPORT, projection: { mtd_cost_usd: '4.2', projected_month_cost_usd: '12.4' } }),
      ],
    });
    expect(await spendPanel().findByTestId('spend-mtd')).toHaveTextContent('$4.20');
    expect(spendPanel().getByTestId('spend-projection')).toHaveTextContent(
      '$12.40 projected month',
    );
  });

  it('drops a late reply for a range that is no longer chosen', async () => {
    const slowWeek = heldReply();
    const { user } = showHome({
      [SPEND('7d')]: [slowWeek.answer],
      [SPEND('30d')]: [json({ projection: { mtd_cost_usd: 9 }, packs: [] })],
    });
    await user.click(screen.getByTestId('range-30d'));
    await spendPanel().findByText('$9.00');
    await act(async () => slowWeek.release(await json(REPORT)()));
    expect(spendPanel().getByTestId('spend-mtd')).toHaveTextContent('$9.00');
    expect(spendPanel().queryByText('$0.30')).not.toBeInTheDocument();
  });
});

describe('sample figures', () => {
  const samplePacks = initialPacks.packs;
  // A pack of the user's own that happens to carry a sample pack's id and
  // content: it is not sample data, so nothing drawn from it is marked.
  const ownPacks: readonly LocalPackRecord[] = samplePacks.map((pack) => ({ ...pack }));
  const chipsIn = (element: HTMLElement) => within(element).queryAllByTestId('sample-chip').length;
  const rosterTitle = () => screen.getByTestId('roster-caption').parentElement as HTMLElement;

  it.each([
    { name: 'the sample catalogue', packs: samplePacks, catalogueChips: 1 },
    { name: "packs of the user's own", packs: ownPacks, catalogueChips: 0 },
    { name: 'no packs at all', packs: [], catalogueChips: 0 },
  ])('with $name, marks what is sample and nothing real', async ({ packs, catalogueChips }) => {
    usePacksStore.setState({ packs });
    showHome({ [SPEND('7d')]: [json(REPORT)] });
    await screen.findByTestId('spend-pack-p1');
    expect(chipsIn(screen.getByTestId('home-kicker'))).toBe(catalogueChips);
    expect(chipsIn(rosterTitle())).toBe(catalogueChips);
    // The cards' figures and the dispatch feed are fixed in this build.
    const cards = screen.getByTestId('stat-cards').querySelectorAll('.stat-card');
    expect(cards).toHaveLength(4);
    for (const card of cards) {
      expect(chipsIn(card as HTMLElement)).toBe(1);
      expect(card.querySelector('.stat-card-label-row [data-testid="sample-chip"]')).not.toBeNull();
    }
    expect(chipsIn(screen.getByTestId('dispatch-feed'))).toBe(1);
    // Spend comes from the service.
    expect(chipsIn(screen.getByTestId('spend-panel'))).toBe(0);
    expect(screen.getAllByTestId('sample-chip')).toHaveLength(5 + 2 * catalogueChips);
    for (const chip of screen.getAllByTestId('sample-chip'))
      expect(chip).toHaveTextContent(/^Sample$/);
  });
});
