import type { ReactNode } from 'react';

import { GlobalSearch } from '../search/GlobalSearch.tsx';
import type { SearchSource } from '../search/search-sources.ts';
import { FontSwitcher, ThemeSwitcher } from '../settings/AppearanceSwitchers.tsx';

export interface TopBarProps {
  /** What the search field finds; with none it finds nothing. */
  readonly searchSources?: readonly SearchSource[];
  /** The square box after the switchers: the runs in progress, given by the layer that knows runs. */
  readonly box?: ReactNode;
  /** The right end of the bar, after the box. */
  readonly end?: ReactNode;
}

const NO_SOURCES: readonly SearchSource[] = [];

export function TopBar({ searchSources = NO_SOURCES, box, end }: TopBarProps) {
  return (
    <header className="shell-top-bar" data-testid="top-bar">
      <span className="top-bar-logo">O</span>
      <span className="top-bar-product">Orvel AI</span>
      <GlobalSearch sources={searchSources} />
      <ThemeSwitcher />
      <FontSwitcher />
      {box !== undefined && (
        <div className="top-bar-box" data-testid="top-bar-box">
          {box}
        </div>
      )}
      {end}
    </header>
  );
}
