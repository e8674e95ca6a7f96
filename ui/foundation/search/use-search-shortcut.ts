import { useEffect, type RefObject } from 'react';

import { isSearchShortcut } from './shortcut.ts';

/** Ctrl+K (Cmd+K on Apple platforms) anywhere in the window focuses the field and selects its text. */
export function useSearchShortcut(field: RefObject<HTMLInputElement | null>): void {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (!isSearchShortcut(event)) return;
      // The engine's own use of the key, if any, is not wanted while the app has it.
      event.preventDefault();
      field.current?.focus();
      field.current?.select();
    }
    // On the bubbling side, so that a widget that handles the key itself stops it first.
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [field]);
}
