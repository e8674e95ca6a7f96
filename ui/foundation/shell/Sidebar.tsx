import type { ReactNode } from 'react';

import { Link, useLocation, useNavigate } from '../routing/router.ts';
import { budgetBarPercent, budgetValue, formatDollars } from '../settings/budget.ts';
import { BUDGET_SETTING_PATH, useBudgetNotices } from '../settings/budget-notices.ts';
import { useMonthSpend } from '../settings/month-spend.ts';
import { useSettingsStore } from '../settings/settings-store.ts';
import { isNavLinkActive, NAV_GROUPS } from './nav-groups.ts';
import './plan-panel.css';

export interface SidebarProps {
  /** Shown at the right of the "Agents" link. */
  readonly agentsBadge?: ReactNode;
  /** Called when the pointer enters a link or focus reaches it, with the link's path. */
  readonly preloadRoute?: (path: string) => void;
}

interface SpendFiguresProps {
  readonly spend: number | undefined;
  readonly budget: number | undefined;
  readonly error: string | undefined;
}

/** This month's spend, against the budget when there is one. */
function SpendFigures({ spend, budget, error }: SpendFiguresProps) {
  if (spend === undefined) {
    return (
      <div className="plan-panel-note" data-testid="plan-spend">
        {error === undefined ? 'Reading this month’s spend…' : 'Spend unavailable'}
      </div>
    );
  }
  if (budget === undefined) {
    return (
      <>
        <div className="plan-panel-spend" data-testid="plan-spend">
          {`${formatDollars(spend)} this month`}
        </div>
        <div className="plan-panel-note">No monthly budget</div>
      </>
    );
  }
  const percent = budgetBarPercent(spend, budget);
  const over = spend >= budget;
  return (
    <>
      <div
        className="plan-panel-bar"
        role="meter"
        aria-label="Spend against the monthly budget"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div
          className={over ? 'plan-panel-bar-fill plan-panel-bar-fill-over' : 'plan-panel-bar-fill'}
          data-testid="plan-budget-bar"
          style={{ width: `${percent}%` }}
        />
      </div>
      <div className="plan-panel-figures" data-testid="plan-spend">
        {`${formatDollars(spend)} / ${formatDollars(budget)}`}
      </div>
    </>
  );
}

/**
 * The plan panel: this month's real spend, the service's month-to-date
 * figure, against the budget the user set in Settings. The panel is on
 * screen for the whole session, so it also announces the budget's
 * thresholds.
 */
function PlanPanel() {
  const { spend, error } = useMonthSpend();
  const budget = budgetValue(useSettingsStore((state) => state.monthlyBudget));
  const navigate = useNavigate();
  useBudgetNotices(spend);
  return (
    <div className="plan-panel" data-testid="plan-panel">
      <div className="plan-panel-row">
        <span className="plan-panel-name">Personal</span>
        <span className="chip plan-panel-chip">Active</span>
      </div>
      <SpendFigures spend={spend} budget={budget} error={error} />
      <button
        type="button"
        className="btn-g plan-panel-button"
        data-testid="manage-plan"
        onClick={() => void navigate(BUDGET_SETTING_PATH)}
      >
        Manage Plan
      </button>
    </div>
  );
}

export function Sidebar({ agentsBadge, preloadRoute }: SidebarProps) {
  const { pathname } = useLocation();
  return (
    <aside className="shell-sidebar" data-testid="sidebar">
      <nav className="nav-groups">
        {NAV_GROUPS.map((group) => (
          <div key={group.title} className="nav-group">
            <div className="nav-group-title">§ {group.title}</div>
            {group.links.map((entry) => {
              const active = isNavLinkActive(entry.path, pathname);
              return (
                <Link
                  key={entry.path}
                  to={entry.path}
                  data-testid={entry.testId}
                  className={active ? 'nav-link nav-link-active' : 'nav-link'}
                  aria-current={active ? 'page' : undefined}
                  onPointerEnter={() => preloadRoute?.(entry.path)}
                  onFocus={() => preloadRoute?.(entry.path)}
                >
                  <span>{entry.label}</span>
                  {entry.path === '/agents' ? agentsBadge : null}
                </Link>
              );
            })}
          </div>
        ))}
      </nav>
      <PlanPanel />
    </aside>
  );
}
