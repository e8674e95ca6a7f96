import { useEffect, type ReactNode } from 'react';

import { applyFont, applyTheme } from './apply-appearance.ts';
import { useSettingsStore } from './settings-store.ts';

/**
 * Keeps the document's look in step with the settings store. The store is
 * the authority: applying after the first render rewrites the keys that the
 * pre-paint script reads at the next start.
 */
export function AppearanceBinding({ children }: { readonly children: ReactNode }) {
  const theme = useSettingsStore((state) => state.theme);
  const font = useSettingsStore((state) => state.font);
  useEffect(() => {
    applyTheme(theme);
    applyFont(font);
  }, [theme, font]);
  return children;
}
