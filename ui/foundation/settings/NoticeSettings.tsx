import { useEffect, useId, useRef, useState } from 'react';

import { useLocation } from '../routing/router.ts';
import { budgetValue, parseBudgetText } from './budget.ts';
import { useSettingsStore } from './settings-store.ts';
import './notice-settings.css';

/** The id the budget field carries, which "Manage Plan" names in its address. */
export const BUDGET_FIELD_ID = 'monthly-budget';

function budgetText(stored: unknown): string {
  const budget = budgetValue(stored);
  return budget === undefined ? '' : String(budget);
}

function NoticeSwitch() {
  const enabled = useSettingsStore((state) => state.desktopNotices !== false);
  const setDesktopNotices = useSettingsStore((state) => state.setDesktopNotices);
  return (
    <label className="notice-setting-row">
      <input
        type="checkbox"
        role="switch"
        className="notice-switch"
        data-testid="desktop-notices-switch"
        checked={enabled}
        onChange={(event) => setDesktopNotices(event.target.checked)}
      />
      <span className="notice-setting-text">
        <span className="notice-setting-label">Desktop notifications</span>
        <span className="notice-setting-detail">
          When a run you started or opened ends while the window is in the background, and when this
          month&apos;s spend reaches 80% and 100% of the budget.
        </span>
      </span>
    </label>
  );
}

function BudgetField() {
  const stored = useSettingsStore((state) => state.monthlyBudget);
  const setMonthlyBudget = useSettingsStore((state) => state.setMonthlyBudget);
  const [text, setText] = useState(() => budgetText(stored));
  const [error, setError] = useState<string | undefined>(undefined);
  const input = useRef<HTMLInputElement>(null);
  const errorId = useId();
  const { hash, key } = useLocation();

  // "Manage Plan" comes here with the field's id as the address's fragment;
  // each visit is a new location, so a second click focuses it again.
  useEffect(() => {
    if (hash === `#${BUDGET_FIELD_ID}`) input.current?.focus();
  }, [hash, key]);

  // The budget is saved when the field is left or Enter is pressed, not at
  // every key: typing "20" passes through "2", which would announce a
  // crossed budget that the user never set.
  const change = (value: string) => {
    setText(value);
    setError(parseBudgetText(value).error);
  };
  const save = () => {
    const parsed = parseBudgetText(text);
    if (parsed.error === undefined && parsed.budget !== budgetValue(stored)) {
      setMonthlyBudget(parsed.budget);
    }
  };

  return (
    <div className="notice-setting-row">
      <label className="notice-setting-text" htmlFor={BUDGET_FIELD_ID}>
        <span className="notice-setting-label">Monthly budget</span>
        <span className="notice-setting-detail">
          In US dollars, saved when you leave the field. Empty: no budget.
        </span>
      </label>
      <div className="budget-field">
        <span className="budget-field-unit" aria-hidden="true">
          $
        </span>
        <input
          id={BUDGET_FIELD_ID}
          ref={input}
          type="text"
          inputMode="decimal"
          className="budget-field-input"
          data-testid="monthly-budget-input"
          placeholder="No budget"
          value={text}
          aria-invalid={error !== undefined}
          aria-describedby={error === undefined ? undefined : errorId}
          onChange={(event) => change(event.target.value)}
          onBlur={save}
          onKeyDown={(event) => {
            if (event.key === 'Enter') save();
          }}
        />
      </div>
      {error !== undefined && (
        <p
          className="budget-field-error"
          id={errorId}
          role="alert"
          data-testid="monthly-budget-error"
        >
          {error}
        </p>
      )}
    </div>
  );
}

/** The settings page's section for desktop notifications and the monthly budget. */
export function NoticeSettings() {
  const headingId = useId();
  return (
    <section className="notice-settings" data-testid="notice-settings" aria-labelledby={headingId}>
      <h2 className="notice-settings-heading" id={headingId}>
        Notifications &amp; Budget
      </h2>
      <NoticeSwitch />
      <BudgetField />
    </section>
  );
}
