import type { SpendPackEntry } from '../../foundation/service/index.ts';

/** "$" and two decimals, no digit grouping: 1234.5 gives "$1234.50". */
export function formatMoney(amount: number): string {
  return `$${amount.toFixed(2)}`;
}

/**
 * The service may send a cost as a decimal text or as a number, and any
 * figure of its reply may be missing. A value that does not parse counts as
 * nothing spent rather than showing "$NaN" or failing to draw the panel.
 */
export function costValue(value: unknown): number {
  const cost = typeof value === 'number' ? value : Number.parseFloat(String(value));
  return Number.isFinite(cost) ? cost : 0;
}

export function packCost(entry: Pick<SpendPackEntry, 'total_cost_usd'>): number {
  return costValue(entry.total_cost_usd);
}

/** Each pack's bar as a whole percentage of the top cost, measured against at least one dollar. */
export function spendBarPercents(
  entries: readonly Pick<SpendPackEntry, 'total_cost_usd'>[],
): number[] {
  const costs = entries.map(packCost);
  const top = Math.max(1, ...costs);
  return costs.map((cost) => Math.round((cost / top) * 100));
}
