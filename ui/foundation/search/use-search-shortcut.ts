import { useEffect, type RefObject } from 'react';

import { isSearchShortcut } from './shortcut.ts';

/** Ctrl+K (Cmd+K on Apple platforms) anywhere in the window focuses the field and selects its text. */
export function useSearchShortcut(field: RefObject<HTMLInputElement | null>): void {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      // A modal dialog (a run's) holds the window: the field behind it is not for the keyboard then.
      if (!isSearchShortcut(event) || document.querySelector('[aria-modal="true"]') !== null)
        return;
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
