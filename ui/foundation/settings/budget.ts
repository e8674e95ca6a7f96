// The monthly budget's rules: reading the field, the share spent and which
// notices are due. Pure, so each rule is tested on its own.

import type { BudgetNoticesSent } from './settings-store.ts';

/** The shares of the budget, in percent, that each give one notice a month. */
export const BUDGET_THRESHOLDS: readonly number[] = [80, 100];

export const BUDGET_NOTICE_TARGET = 'settings:budget';

/** The "YYYY-MM" of a time in UTC, the month the service's month-to-date figures count. */
export function monthOf(time: Date): string {
  return `${time.getUTCFullYear()}-${String(time.getUTCMonth() + 1).padStart(2, '0')}`;
}

/** A stored budget of another type, zero or below counts as none. */
export function budgetValue(stored: unknown): number | undefined {
  return typeof stored === 'number' && Number.isFinite(stored) && stored > 0 ? stored : undefined;
}

export type BudgetInput =
  { readonly budget: number | null; readonly error?: undefined } | { readonly error: string };

/** The budget field's text: empty for no budget, else an amount above zero ("$" allowed). */
export function parseBudgetText(text: string): BudgetInput {
  const trimmed = text.trim().replace(/^\$\s*/, '');
  if (trimmed === '') return { budget: null };
  const amount = /^\d+(\.\d{1,2})?$/.test(trimmed) ? Number(trimmed) : Number.NaN;
  if (!Number.isFinite(amount) || amount <= 0) {
    return { error: 'Enter an amount in dollars above zero, or leave it empty for no budget.' };
  }
  return { budget: amount };
}

/** "$" and two decimals: 8.4 gives "$8.40". */
export function formatDollars(amount: number): string {
  return `$${amount.toFixed(2)}`;
}

/** The whole percentage spent, for the panel's bar; capped at 100. */
export function budgetBarPercent(spend: number, budget: number): number {
  return Math.min(100, Math.max(0, Math.round((spend / budget) * 100)));
}

function sentThisMonth(sent: unknown, month: string): readonly number[] {
  if (typeof sent !== 'object' || sent === null) return [];
  const record = sent as { month?: unknown; thresholds?: unknown };
  if (record.month !== month || !Array.isArray(record.thresholds)) return [];
  return record.thresholds.filter((value): value is number => typeof value === 'number');
}

export interface BudgetCheck {
  /** The threshold to announce now, if one was newly crossed. */
  readonly announce: number | undefined;
  /** What to keep as announced for this month; unchanged when `announce` is undefined. */
  readonly sent: BudgetNoticesSent;
}

/**
 * Which notice this month's spend calls for. Every threshold the spend has
 * reached and that was not yet announced this month is marked announced; a
 * spend that passes both at once is announced once, as the higher. A record
 * of an earlier month counts for nothing, so each month starts afresh.
 */
export function checkBudget(
  spend: number,
  budget: number | undefined,
  month: string,
  sent: unknown,
): BudgetCheck {
  const already = sentThisMonth(sent, month);
  const kept: BudgetNoticesSent = { month, thresholds: already };
  if (budget === undefined) return { announce: undefined, sent: kept };
  // In whole cents, so a spend the service sums to 0.7999999999999999 of a
  // one-dollar budget still reaches 80%.
  const spendCents = Math.round(spend * 100);
  const budgetCents = Math.round(budget * 100);
  const reached = BUDGET_THRESHOLDS.filter(
    (threshold) => spendCents * 100 >= budgetCents * threshold,
  );
  const fresh = reached.filter((threshold) => !already.includes(threshold));
  if (fresh.length === 0) return { announce: undefined, sent: kept };
  return {
    announce: Math.max(...fresh),
    sent: { month, thresholds: [...already, ...fresh].sort((a, b) => a - b) },
  };
}

/** The notice's texts for a threshold crossed. */
export function budgetNoticeText(
  threshold: number,
  spend: number,
  budget: number,
): { readonly title: string; readonly body: string } {
  const title =
    threshold >= 100 ? 'Monthly budget reached' : `${threshold}% of the monthly budget spent`;
  return { title, body: `${formatDollars(spend)} of ${formatDollars(budget)} spent this month` };
}
