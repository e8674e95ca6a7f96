import type { Terminal } from '@xterm/xterm';

/** The property of the terminal's container that reads the rows in view. */
export const SCREEN_TEXT_PROPERTY = 'terminalScreenText';

/** The rows in view, as text, one string per row. */
export function rowsInView(widget: Terminal): string[] {
  const buffer = widget.buffer.active;
  const rows: string[] = [];
  for (let row = 0; row < widget.rows; row += 1) {
    rows.push(buffer.getLine(buffer.viewportY + row)?.translateToString(true) ?? '');
  }
  return rows;
}

/**
 * Lets whoever inspects the page (the end-to-end tests, the throughput
 * benchmark) read what the terminal shows: the WebGL renderer draws on a
 * canvas, so the text is in no element. It reads the widget's own buffer and
 * offers nothing a script of the page could not reach already.
 */
export function offerScreenText(container: HTMLElement, widget: Terminal): void {
  Object.defineProperty(container, SCREEN_TEXT_PROPERTY, {
    value: () => rowsInView(widget),
    configurable: true,
    enumerable: false,
    writable: false,
  });
}

/** The container no longer shows the widget: there are no rows to read from it. */
export function withdrawScreenText(container: HTMLElement): void {
  Reflect.deleteProperty(container, SCREEN_TEXT_PROPERTY);
}
