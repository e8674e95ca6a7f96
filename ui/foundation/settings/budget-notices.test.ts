import { afterEach, describe, expect, it } from 'vitest';

import { installFakeHost, type FakeHost } from '../../testing/fake-host-bridge.ts';
import { announceBudgetCrossing } from './budget-notices.ts';
import { useSettingsStore } from './settings-store.ts';

const DECEMBER = new Date('2026-12-10T12:00:00Z');
const JANUARY = new Date('2027-01-02T12:00:00Z');

let host: FakeHost | undefined;
afterEach(() => {
  host?.restore();
  const settings = useSettingsStore.getState();
  settings.setMonthlyBudget(null);
  settings.setDesktopNotices(true);
  settings.setBudgetNoticesSent({ month: '', thresholds: [] });
});

function noticesShown() {
  return (host?.calls ?? [])
    .filter((call) => call.command === 'show_desktop_notice')
    .map((call) => call.args.title);
}

describe('budget notices', () => {
  it('announces each threshold once a month, remembered in the stored settings', async () => {
    host = installFakeHost({ commands: { show_desktop_notice: () => ({ id: 1 }) } });
    useSettingsStore.getState().setMonthlyBudget(10);

    await announceBudgetCrossing(8.5, DECEMBER);
    await announceBudgetCrossing(8.7, DECEMBER);
    await announceBudgetCrossing(10.2, DECEMBER);
    await announceBudgetCrossing(11, DECEMBER);
    expect(noticesShown()).toEqual(['80% of the monthly budget spent', 'Monthly budget reached']);
    expect(host.calls.at(-1)?.args).toEqual({
      title: 'Monthly budget reached',
      body: '$10.20 of $10.00 spent this month',
      target: 'settings:budget',
    });
    // What a restart reads back.
    expect(JSON.parse(localStorage.getItem('ov.settings') ?? '').state.budgetNoticesSent).toEqual({
      month: '2026-12',
      thresholds: [80, 100],
    });

    await announceBudgetCrossing(9, JANUARY);
    expect(noticesShown()).toHaveLength(3);
  });

  // A desktop without a notification service, or a user who turned notices
  // off, must not be announced the same crossing at every read of the spend.
  it.each([
    { name: 'the switch is off', enabled: false, fails: false, calls: 0 },
    { name: 'the host fails', enabled: true, fails: true, calls: 1 },
  ])('still counts a crossing as announced when $name', async ({ enabled, fails, calls }) => {
    host = installFakeHost({
      commands: {
        show_desktop_notice: () => {
          if (fails) throw new Error('no notification service');
          return { id: 1 };
        },
      },
    });
    useSettingsStore.getState().setDesktopNotices(enabled);
    useSettingsStore.getState().setMonthlyBudget(10);
    await announceBudgetCrossing(9, DECEMBER);
    await announceBudgetCrossing(9, DECEMBER);
    expect(noticesShown()).toHaveLength(calls);
    expect(useSettingsStore.getState().budgetNoticesSent.thresholds).toEqual([80]);
  });

  it('says nothing without a budget, or with a stored budget that is not a positive number', async () => {
    host = installFakeHost({ commands: { show_desktop_notice: () => ({ id: 1 }) } });
    await announceBudgetCrossing(1000, DECEMBER);
    useSettingsStore.setState({ monthlyBudget: '10' as unknown as number });
    await announceBudgetCrossing(1000, DECEMBER);
    useSettingsStore.setState({ monthlyBudget: -10 });
    await announceBudgetCrossing(1000, DECEMBER);
    expect(noticesShown()).toEqual([]);
  });
});
