import type { FitAddon } from '@xterm/addon-fit';
import type { WebglAddon } from '@xterm/addon-webgl';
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

let loadingWebgl: Promise<typeof WebglAddon> | null = null;

/**
 * The widget's WebGL renderer, a module of its own loaded only where the web
 * view offers WebGL.
 */
export function loadWebglAddon(): Promise<typeof WebglAddon> {
  loadingWebgl ??= import('@xterm/addon-webgl').then(
    (module) => module.WebglAddon,
    (error: unknown) => {
      loadingWebgl = null;
      throw error;
    },
  );
  return loadingWebgl;
}
