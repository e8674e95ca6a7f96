import type { FitAddon } from '@xterm/addon-fit';
import type { WebLinksAddon } from '@xterm/addon-web-links';
import type { Terminal } from '@xterm/xterm';

/**
 * The terminal widget and its two add-ons are separate modules among the
 * packaged documents, loaded when a terminal is first started: nothing of
 * them is in the main module.
 */
export interface TerminalModules {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
  WebLinksAddon: typeof WebLinksAddon;
}

let loading: Promise<TerminalModules> | null = null;

export function loadTerminalModules(): Promise<TerminalModules> {
  loading ??= Promise.all([
    import('@xterm/xterm'),
    import('@xterm/addon-fit'),
    import('@xterm/addon-web-links'),
    import('@xterm/xterm/css/xterm.css'),
  ]).then(
    ([widget, fit, links]) => ({
      Terminal: widget.Terminal,
      FitAddon: fit.FitAddon,
      WebLinksAddon: links.WebLinksAddon,
    }),
    (error: unknown) => {
      // A failed load is tried again by the next start ("Restart").
      loading = null;
      throw error;
    },
  );
  return loading;
}
