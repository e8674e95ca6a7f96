import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost, type FakeHost } from '../../testing/fake-host-bridge.ts';
import { fakeService, json } from '../../testing/fake-service.ts';
import { MemoryRouter, Route, Routes } from '../routing/router.ts';
import { NoticeSettings } from '../settings/NoticeSettings.tsx';
import { useSettingsStore } from '../settings/settings-store.ts';
import { Sidebar } from './Sidebar.tsx';

const MONTH_SPEND = 'GET /v1/observability/spend?range=month';

let host: FakeHost | undefined;
afterEach(() => {
  host?.restore();
  vi.unstubAllGlobals();
  useSettingsStore.getState().setMonthlyBudget(null);
});

function showSidebar(mtd: unknown) {
  host = installFakeHost({ commands: { show_desktop_notice: () => ({ id: 1 }) } });
  const service = fakeService({ [MONTH_SPEND]: [json({ projection: { mtd_cost_usd: mtd } })] });
  render(
    <MemoryRouter initialEntries={['/']}>
      <Sidebar />
      <Routes>
        <Route path="/settings" element={<NoticeSettings />} />
      </Routes>
    </MemoryRouter>,
  );
  return { service, panel: within(screen.getByTestId('plan-panel')) };
}

describe('plan panel', () => {
  it('shows this month’s spend alone when no budget is set', async () => {
    const { service, panel } = showSidebar('3.5');
    expect(await panel.findByTestId('plan-spend')).toHaveTextContent('$3.50 this month');
    expect(panel.getByText('No monthly budget')).toBeInTheDocument();
    expect(panel.queryByRole('meter')).toBeNull();
    expect(service.count(MONTH_SPEND)).toBe(1);
  });

  it.each([
    { spend: 4.2, budget: 10, figures: '$4.20 / $10.00', percent: '42', over: false },
    { spend: 15, budget: 10, figures: '$15.00 / $10.00', percent: '100', over: true },
  ])('shows $figures against the budget', async ({ spend, budget, figures, percent, over }) => {
    useSettingsStore.getState().setMonthlyBudget(budget);
    const { panel } = showSidebar(spend);
    await vi.waitFor(() => expect(panel.getByTestId('plan-spend')).toHaveTextContent(figures));
    expect(panel.getByRole('meter')).toHaveAttribute('aria-valuenow', percent);
    const fill = panel.getByTestId('plan-budget-bar');
    expect(fill.style.width).toBe(`${percent}%`);
    expect(fill.classList.contains('plan-panel-bar-fill-over')).toBe(over);
  });

  it('says the spend is unavailable when the service cannot be reached', async () => {
    host = installFakeHost();
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    render(
      <MemoryRouter>
        <Sidebar />
      </MemoryRouter>,
    );
    expect(await screen.findByText('Spend unavailable')).toBeInTheDocument();
  });

  it('follows a budget changed in Settings, and Manage Plan focuses the budget field', async () => {
    const { panel } = showSidebar(6);
    await vi.waitFor(() =>
      expect(panel.getByTestId('plan-spend')).toHaveTextContent('$6.00 this month'),
    );
    const user = userEvent.setup();
    await user.click(panel.getByTestId('manage-plan'));
    const field = await screen.findByTestId('monthly-budget-input');
    expect(field).toHaveFocus();
    await user.type(field, '20{Enter}');
    expect(panel.getByTestId('plan-spend')).toHaveTextContent('$6.00 / $20.00');
    // 30% of the budget: nothing to announce, and nothing was announced
    // for the "2" typed on the way.
    expect(host?.calls.filter((call) => call.command === 'show_desktop_notice')).toEqual([]);
  });
});
