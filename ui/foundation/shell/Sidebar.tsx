import type { ReactNode } from 'react';

import { Link, useLocation } from '../routing/router.ts';
import { isNavLinkActive, NAV_GROUPS } from './nav-groups.ts';

export interface SidebarProps {
  /** Shown at the right of the "Agents" link. */
  readonly agentsBadge?: ReactNode;
  /** Called when the pointer enters a link or focus reaches it, with the link's path. */
  readonly preloadRoute?: (path: string) => void;
}

function PlanPanel() {
  return (
    <div className="plan-panel" data-testid="plan-panel">
      <div className="plan-panel-row">
        <span className="plan-panel-name">Personal</span>
        <span className="chip plan-panel-chip">Active</span>
      </div>
      <div className="plan-panel-bar">
        <div className="plan-panel-bar-fill" />
      </div>
      <div className="plan-panel-figures">$4.20 / $10.00</div>
      <button type="button" className="btn-g plan-panel-button" data-testid="manage-plan">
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
