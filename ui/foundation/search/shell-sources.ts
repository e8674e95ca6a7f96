import { FONT_SETS } from '../settings/fonts.ts';
import { useSettingsStore } from '../settings/settings-store.ts';
import { THEMES } from '../settings/themes.ts';
import { NAV_GROUPS } from '../shell/nav-groups.ts';
import type { SearchResult, SearchSource } from './search-sources.ts';

/** The sidebar's views, found by their label and path. */
export const VIEW_SEARCH_SOURCE: SearchSource = {
  kind: 'view',
  async load() {
    return NAV_GROUPS.flatMap((group) =>
      group.links.map((link): SearchResult => ({
        kind: 'view',
        id: link.path,
        title: link.label,
        detail: `View · ${group.title}`,
        terms: [link.path],
        open: (actions) => actions.navigate(link.path),
      })),
    );
  },
};

/** The themes, applied through the settings store as the top bar's switcher does. */
export const THEME_SEARCH_SOURCE: SearchSource = {
  kind: 'theme',
  async load() {
    return THEMES.map((theme): SearchResult => ({
      kind: 'theme',
      id: theme.id,
      title: theme.name,
      detail: 'Theme',
      terms: [theme.id],
      open: () => useSettingsStore.getState().setTheme(theme.id),
    }));
  },
};

export const FONT_SEARCH_SOURCE: SearchSource = {
  kind: 'font',
  async load() {
    return FONT_SETS.map((font): SearchResult => ({
      kind: 'font',
      id: font.id,
      title: font.name,
      detail: `Font set · ${font.serif}, ${font.sans}`,
      terms: [font.id],
      open: () => useSettingsStore.getState().setFont(font.id),
    }));
  },
};

/** What the shell itself can find; the other layers add theirs at the UI root. */
export const SHELL_SEARCH_SOURCES: readonly SearchSource[] = [
  VIEW_SEARCH_SOURCE,
  THEME_SEARCH_SOURCE,
  FONT_SEARCH_SOURCE,
];
