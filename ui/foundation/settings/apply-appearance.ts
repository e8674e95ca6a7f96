import { FONT_SETS, type FontSet } from './fonts.ts';
import { THEMES, type Theme } from './themes.ts';

export const THEME_STORAGE_KEY = 'ov.theme';
export const FONT_STORAGE_KEY = 'ov.font';

function findRow<Row extends { readonly id: string }>(rows: readonly Row[], id: string): Row {
  const row = rows.find((candidate) => candidate.id === id) ?? rows[0];
  if (row === undefined) throw new Error('appearance table is empty');
  return row;
}

/** The pre-paint script reads these keys back; an unwritable storage only loses the next first paint. */
function remember(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    console.warn('appearance not stored:', error);
  }
}

export function applyTheme(id: string): void {
  const theme: Theme = findRow(THEMES, id);
  const root = document.documentElement;
  root.setAttribute('data-theme', theme.id);
  root.style.setProperty('--pink', theme.pink);
  root.style.setProperty('--cobalt', theme.cobalt);
  root.style.setProperty('--mustard', theme.mustard);
  root.style.setProperty('--moss', theme.moss);
  remember(THEME_STORAGE_KEY, theme.id);
}

export function applyFont(id: string): void {
  const font: FontSet = findRow(FONT_SETS, id);
  const root = document.documentElement;
  root.setAttribute('data-font', font.id);
  root.style.setProperty('--f-serif', `"${font.serif}", serif`);
  root.style.setProperty('--f-sans', `"${font.sans}", system-ui, sans-serif`);
  root.style.setProperty('--f-mono', `"${font.mono}", monospace`);
  remember(FONT_STORAGE_KEY, font.id);
}
