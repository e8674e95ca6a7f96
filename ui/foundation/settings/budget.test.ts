import { describe, expect, it } from 'vitest';

import { budgetNoticeText, checkBudget, monthOf, parseBudgetText } from './budget.ts';

describe('budget thresholds', () => {
  const DECEMBER = '2026-12';
  it.each([
    { name: 'under 80%', spend: 7.99, budget: 10, sent: undefined, announce: undefined, kept: [] },
    { name: 'crossing 80%', spend: 8, budget: 10, sent: undefined, announce: 80, kept: [80] },
    {
      name: '80% already announced this month',
      spend: 9.5,
      budget: 10,
      sent: { month: DECEMBER, thresholds: [80] },
      announce: undefined,
      kept: [80],
    },
    {
      name: 'crossing 100% after 80%',
      spend: 10,
      budget: 10,
      sent: { month: DECEMBER, thresholds: [80] },
      announce: 100,
      kept: [80, 100],
    },
    {
      name: 'passing both at once, announced once as 100%',
      spend: 12,
      budget: 10,
      sent: undefined,
      announce: 100,
      kept: [80, 100],
    },
    {
      name: 'both announced this month',
      spend: 30,
      budget: 10,
      sent: { month: DECEMBER, thresholds: [80, 100] },
      announce: undefined,
      kept: [80, 100],
    },
    {
      name: 'a new month, whose record starts afresh',
      spend: 8.5,
      budget: 10,
      sent: { month: '2026-11', thresholds: [80, 100] },
      announce: 80,
      kept: [80],
    },
    {
      name: 'no budget',
      spend: 500,
      budget: undefined,
      sent: undefined,
      announce: undefined,
      kept: [],
    },
    {
      name: 'a stored record of the wrong shape',
      spend: 8,
      budget: 10,
      sent: { month: DECEMBER, thresholds: 'all' },
      announce: 80,
      kept: [80],
    },
  ])('$name', ({ spend, budget, sent, announce, kept }) => {
    const check = checkBudget(spend, budget, DECEMBER, sent);
    expect(check.announce).toBe(announce);
    expect(check.sent).toEqual({ month: DECEMBER, thresholds: kept });
  });

  // 0.1 + 0.7 is 0.7999999999999999 in binary floating point; a spend
  // summed that way is still 80 cents of a dollar.
  it('compares in whole cents, so a summed spend of exactly 80% counts', () => {
    expect(checkBudget(0.1 + 0.7, 1, '2026-12', undefined).announce).toBe(80);
    expect(checkBudget(0.79, 1, '2026-12', undefined).announce).toBeUndefined();
  });

  it('words each notice with the spend and the budget', () => {
    expect(budgetNoticeText(80, 8.4, 10)).toEqual({
      title: '80% of the monthly budget spent',
      body: '$8.40 of $10.00 spent this month',
    });
    expect(budgetNoticeText(100, 12, 10).title).toBe('Monthly budget reached');
  });
});

describe('budget field and month', () => {
  it.each([
    { text: '', expected: { budget: null } },
    { text: '   ', expected: { budget: null } },
    { text: '25', expected: { budget: 25 } },
    { text: ' $12.50 ', expected: { budget: 12.5 } },
    { text: '0.5', expected: { budget: 0.5 } },
  ])('reads "$text"', ({ text, expected }) => {
    expect(parseBudgetText(text)).toEqual(expected);
  });

  it.each(['0', '-5', 'abc', '12.345', '1e3', '10,00', 'Infinity'])('refuses "%s"', (text) => {
    expect(parseBudgetText(text).error).toMatch(/above zero/);
  });

  it('names the month in UTC, as the service counts month to date', () => {
    expect(monthOf(new Date('2026-12-31T23:59:59Z'))).toBe('2026-12');
    expect(monthOf(new Date('2027-01-01T00:00:00Z'))).toBe('2027-01');
  });
});
