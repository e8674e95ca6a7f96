import { useEffect } from 'react';

import { useNavigate } from '../routing/router.ts';
import {
  BUDGET_NOTICE_TARGET,
  budgetNoticeText,
  budgetValue,
  checkBudget,
  monthOf,
} from './budget.ts';
import { listenDesktopNoticeClicks, showDesktopNotice } from './desktop-notices.ts';
import { useSettingsStore } from './settings-store.ts';

/** Where "Manage Plan" and a clicked budget notice lead: the budget field in Settings. */
export const BUDGET_SETTING_PATH = '/settings#monthly-budget';

/**
 * Announces a budget share newly crossed by this month's spend. The share is
 * recorded as announced in the settings store before the notice goes out, so
 * a restart, a second read of the same figure or a desktop without a
 * notification service never announces it twice in one month.
 */
export async function announceBudgetCrossing(spend: number, now: Date = new Date()): Promise<void> {
  const settings = useSettingsStore.getState();
  const budget = budgetValue(settings.monthlyBudget);
  const check = checkBudget(spend, budget, monthOf(now), settings.budgetNoticesSent);
  if (check.announce === undefined || budget === undefined) return;
  settings.setBudgetNoticesSent(check.sent);
  await showDesktopNotice({
    ...budgetNoticeText(check.announce, spend, budget),
    target: BUDGET_NOTICE_TARGET,
  });
}

/**
 * Checks the budget whenever the spend or the budget changes, and opens the
 * budget field when one of its notices is clicked.
 */
export function useBudgetNotices(spend: number | undefined): void {
  const budget = useSettingsStore((state) => state.monthlyBudget);
  const navigate = useNavigate();

  useEffect(() => {
    if (spend !== undefined) void announceBudgetCrossing(spend);
  }, [spend, budget]);

  useEffect(
    () => listenDesktopNoticeClicks(BUDGET_NOTICE_TARGET, () => void navigate(BUDGET_SETTING_PATH)),
    [navigate],
  );
}
