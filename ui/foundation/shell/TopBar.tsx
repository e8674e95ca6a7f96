import type { ReactNode } from 'react';

import { FontSwitcher, ThemeSwitcher } from '../settings/AppearanceSwitchers.tsx';

export interface TopBarProps {
  /** The right end of the bar, after the box showing "3". */
  readonly end?: ReactNode;
}

export function TopBar({ end }: TopBarProps) {
  return (
    <header className="shell-top-bar" data-testid="top-bar">
      <span className="top-bar-logo">O</span>
      <span className="top-bar-product">Orvel AI</span>
      <input
        type="text"
        className="top-bar-search"
        placeholder="Search agents, packs... (CMD+K)"
        aria-label="Search"
        data-testid="top-bar-search"
      />
      <ThemeSwitcher />
      <FontSwitcher />
      <div className="top-bar-box" data-testid="top-bar-box">
        3
      </div>
      {end}
    </header>
  );
}
