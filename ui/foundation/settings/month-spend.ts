import { useEffect, useState } from 'react';

import { errorText } from '../error-text.ts';
import { getSpend } from '../service/index.ts';

/** How often the plan panel reads this month's spend again while the window is open. */
export const MONTH_SPEND_REFRESH_MS = 60_000;

/** A cost sent as a number or a decimal text; anything else counts as nothing spent. */
export function dollarsOf(value: unknown): number {
  const amount = typeof value === 'number' ? value : Number.parseFloat(String(value));
  return Number.isFinite(amount) ? amount : 0;
}

export interface MonthSpend {
  /** This month's spend in dollars, once the service has answered. */
  readonly spend: number | undefined;
  readonly error: string | undefined;
}

/**
 * This month's real spend, the service's month-to-date figure, read when the
 * panel appears, on a slow timer and when the window comes back to the
 * front. The last figure stays while a later read fails.
 */
export function useMonthSpend(refreshMs: number = MONTH_SPEND_REFRESH_MS): MonthSpend {
  const [state, setState] = useState<MonthSpend>({ spend: undefined, error: undefined });

  useEffect(() => {
    let current = true;
    const read = () => {
      getSpend('month').then(
        (report) => {
          if (current)
            setState({ spend: dollarsOf(report?.projection?.mtd_cost_usd), error: undefined });
        },
        (failure: unknown) => {
          const message = errorText(failure, 'Failed to load spend');
          if (current) setState((previous) => ({ spend: previous.spend, error: message }));
        },
      );
    };
    read();
    const timer = setInterval(read, refreshMs);
    window.addEventListener('focus', read);
    return () => {
      current = false;
      clearInterval(timer);
      window.removeEventListener('focus', read);
    };
  }, [refreshMs]);

  return state;
}
