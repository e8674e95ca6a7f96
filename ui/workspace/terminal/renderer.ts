import type { WebglAddon } from '@xterm/addon-webgl';
import type { Terminal } from '@xterm/xterm';

export type TerminalRenderer = 'webgl' | 'dom';

/** Whether this web view draws with WebGL 2, which the widget's GPU renderer needs. */
export function offersWebgl(page: Document): boolean {
  try {
    return page.createElement('canvas').getContext('webgl2') !== null;
  } catch {
    return false;
  }
}

/**
 * Draws the widget with its WebGL renderer where the web view offers WebGL,
 * and with its DOM renderer otherwise: the DOM renderer rebuilds rows of
 * elements on every frame, which costs most during a flood of output. A
 * renderer that fails to start, or whose context is lost later, leaves the
 * widget on the DOM renderer. Says which one draws, at debug level.
 */
export async function drawWithBestRenderer(
  widget: Terminal,
  page: Document,
  loadWebgl: () => Promise<typeof WebglAddon>,
  onChange: (renderer: TerminalRenderer) => void,
): Promise<TerminalRenderer> {
  const chosen = await startWebgl(widget, page, loadWebgl, () => {
    console.debug('[terminal] WebGL context lost; renderer: dom');
    onChange('dom');
  });
  console.debug(`[terminal] renderer: ${chosen}`);
  onChange(chosen);
  return chosen;
}

async function startWebgl(
  widget: Terminal,
  page: Document,
  loadWebgl: () => Promise<typeof WebglAddon>,
  onLost: () => void,
): Promise<TerminalRenderer> {
  if (!offersWebgl(page)) return 'dom';
  try {
    const Addon = await loadWebgl();
    const addon = new Addon();
    widget.loadAddon(addon);
    addon.onContextLoss(() => {
      addon.dispose();
      onLost();
    });
    return 'webgl';
  } catch (error) {
    console.debug('[terminal] WebGL renderer failed to start:', error);
    return 'dom';
  }
}
