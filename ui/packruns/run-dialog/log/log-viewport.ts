import type { LogModel } from './log-model.ts';
import { RowIndex } from './row-index.ts';
import { ScrollMapping } from './scroll-mapping.ts';

/** Scrolling up this far from the end stops following the output. */
export const FOLLOW_DISTANCE = 24;

// Lines drawn above and below the visible ones, so that a quick scroll does
// not show an empty strip before the next frame.
const OVERSCAN_ROWS = 24;
const FALLBACK_VIEWPORT_HEIGHT = 320;
// 0.72 rem at line height 1.45, for when layout cannot be measured.
const FALLBACK_ROW_HEIGHT = 0.72 * 16 * 1.45;
const LINES_PER_WHEEL_LINE = 3;

/**
 * Draws a log of any length into a scrolling box by keeping in the page only
 * the lines in view. Lines wrap, so each takes one or more rows: rows are
 * estimated from the line's length and the box's width in characters, and
 * corrected from the drawn height of each line that comes into view.
 *
 * Where the reader is, is kept as a position in the whole log, not as the
 * box's scroll offset: the drawn lines are placed from the browser's own
 * layout around one line, the last one while following and the first one in
 * view otherwise, so a corrected estimate moves the scroll bar but never the
 * lines under the reader, and the last line always ends at the box's bottom.
 */
export class LogViewport {
  private readonly rows = new RowIndex();
  private readonly pool: HTMLDivElement[] = [];
  private readonly mapping = new ScrollMapping();
  private rowHeight = FALLBACK_ROW_HEIGHT;
  private verticalPadding = 0;
  private columns = Number.POSITIVE_INFINITY;
  private following = true;
  /** The reader's position: pixels of the whole log above the box's top. */
  private logTop = 0;
  /** The scroll offset this viewport set last, whose scroll event is its own. */
  private ownScrollTop: number | undefined;
  private marks: Marks | undefined;
  private firstDrawn = 0;
  private windowTop = 0;
  private readonly resizeObserver: ResizeObserver | undefined;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly container: HTMLElement,
    private readonly spacer: HTMLElement,
    private readonly window: HTMLElement,
    private readonly model: LogModel,
    private readonly onFollowChange: (following: boolean) => void,
  ) {
    this.measureFont();
    this.container.addEventListener('scroll', this.onScroll, { passive: true });
    this.container.addEventListener('wheel', this.onWheel, { passive: false });
    this.unsubscribe = model.subscribe(() => this.update());
    this.resizeObserver =
      typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.relayout()) : undefined;
    this.resizeObserver?.observe(container);
    this.update();
  }

  dispose(): void {
    this.container.removeEventListener('scroll', this.onScroll);
    this.container.removeEventListener('wheel', this.onWheel);
    this.unsubscribe();
    this.resizeObserver?.disconnect();
  }

  /** Takes in the lines added since the last call and redraws. */
  update(): void {
    for (let index = this.rows.length; index < this.model.length; index += 1) {
      this.rows.push(this.estimateRows(this.model.textBytes(index)));
    }
    this.redraw();
  }

  jumpToLatest(): void {
    this.setFollowing(true);
    this.redraw();
  }

  /**
   * Marks every occurrence of `query` in the lines drawn; `currentInLine`
   * says which of a line's occurrences is the one the reader moved to.
   */
  highlight(query: string, currentInLine: (line: number) => number | undefined): void {
    this.marks = query === '' ? undefined : { query: foldAscii(query), currentInLine };
    this.redraw();
  }

  /** Scrolls just enough for line `index` to be in full view, and stops following. */
  reveal(index: number): void {
    if (index < 0 || index >= this.rows.length) return;
    this.setFollowing(false);
    const top = this.rows.rowsBefore(index) * this.rowHeight;
    const bottom = top + this.rows.rowsOf(index) * this.rowHeight;
    const height = this.viewportHeight();
    if (top < this.logTop) this.logTop = top;
    else if (bottom > this.logTop + height) this.logTop = bottom - height;
    this.redraw();
    // The rows were estimates: the drawn line says where it really is.
    const element = this.drawnElement(index);
    if (element === undefined) return;
    const shownTop = this.windowTop + element.offsetTop - this.scrollTopInSpacer();
    const shownBottom = shownTop + element.offsetHeight;
    const correction = shownTop < 0 ? shownTop : shownBottom > height ? shownBottom - height : 0;
    if (correction === 0) return;
    this.logTop += correction;
    this.redraw();
  }

  private readonly onScroll = () => {
    const scrollTop = this.container.scrollTop;
    if (this.ownScrollTop !== undefined && Math.abs(scrollTop - this.ownScrollTop) < 1) {
      this.ownScrollTop = undefined;
      return;
    }
    this.ownScrollTop = undefined;
    // The scroll bar was moved, or the box scrolled as a browser scrolls it.
    const { scrollHeight, clientHeight } = this.container;
    const atEnd = scrollHeight - scrollTop - clientHeight < FOLLOW_DISTANCE;
    this.logTop = this.mapping.logTop(this.scrollTopInSpacer());
    this.setFollowing(atEnd);
    this.redraw();
  };

  /**
   * A log taller than the scroll range maps the scroll bar onto the whole log,
   * so a browser's wheel step would skip many screens of lines; here a wheel
   * step moves the log by as much as it moves a short one.
   */
  private readonly onWheel = (event: WheelEvent) => {
    if (!this.mapping.scaled || event.deltaY === 0) return;
    event.preventDefault();
    const step =
      event.deltaMode === WheelEvent.DOM_DELTA_LINE
        ? this.rowHeight * LINES_PER_WHEEL_LINE
        : event.deltaMode === WheelEvent.DOM_DELTA_PAGE
          ? this.viewportHeight()
          : 1;
    this.logTop = this.mapping.clampLogTop(this.logTop + event.deltaY * step);
    this.setFollowing(this.mapping.logRange - this.logTop < FOLLOW_DISTANCE);
    this.redraw();
  };

  private setFollowing(following: boolean): void {
    if (following === this.following) return;
    this.following = following;
    this.onFollowChange(following);
  }

  private redraw(): void {
    this.mapping.resize(this.rows.totalRows * this.rowHeight, this.viewportHeight());
    if (this.following) this.logTop = this.mapping.logRange;
    this.logTop = this.mapping.clampLogTop(this.logTop);
    this.placeWindow(this.following ? this.drawEnd() : this.drawAround());
  }

  private relayout(): void {
    this.measureFont();
    this.rows.rebuild((index) => this.estimateRows(this.model.textBytes(index)));
    this.redraw();
  }

  /** The height of the box that shows lines: the box without its padding. */
  private viewportHeight(): number {
    const height = this.container.clientHeight - this.verticalPadding;
    return height > 0 ? height : FALLBACK_VIEWPORT_HEIGHT;
  }

  private scrollTopInSpacer(): number {
    return Math.max(0, this.container.scrollTop - this.spacer.offsetTop);
  }

  /** Draws the last lines, the last one pinned to the bottom of the box. */
  private drawEnd(): Anchor | undefined {
    const count = this.rows.length;
    if (count === 0) {
      this.drawLines(0, 0, undefined);
      return undefined;
    }
    const wanted = Math.ceil(this.viewportHeight() / this.rowHeight) + OVERSCAN_ROWS;
    let first = count - 1;
    let rows = this.rows.rowsOf(first);
    while (first > 0 && rows < wanted) {
      first -= 1;
      rows += this.rows.rowsOf(first);
    }
    const element = this.drawLines(first, count, count - 1);
    return element === undefined ? undefined : { element, bottom: 0 };
  }

  /**
   * Draws the lines around the reader's place, the first line in view pinned
   * where it was: estimates corrected while drawing then change the log's
   * height above it, and the reader's place follows that line.
   */
  private drawAround(): Anchor | undefined {
    const count = this.rows.length;
    const topRow = Math.floor(this.logTop / this.rowHeight);
    const line = Math.min(this.rows.lineAtRow(topRow), Math.max(0, count - 1));
    const intoLine = this.logTop - this.rows.rowsBefore(line) * this.rowHeight;
    const first = Math.min(this.rows.lineAtRow(Math.max(0, topRow - OVERSCAN_ROWS)), line);
    const lastRow = topRow + Math.ceil(this.viewportHeight() / this.rowHeight) + OVERSCAN_ROWS;
    let end = line + 1;
    while (end < count && this.rows.rowsBefore(end) < lastRow) end += 1;
    const element = this.drawLines(first, Math.min(end, count), line);
    this.logTop = this.rows.rowsBefore(line) * this.rowHeight + intoLine;
    return element === undefined ? undefined : { element, top: -intoLine };
  }

  /** Draws lines [first, end) and gives the element of line `pinned`, if drawn. */
  private drawLines(
    first: number,
    end: number,
    pinned: number | undefined,
  ): HTMLDivElement | undefined {
    const elements: HTMLDivElement[] = [];
    for (let index = first; index < end; index += 1) {
      elements.push(this.lineElement(elements.length, index));
    }
    this.window.replaceChildren(...elements);
    this.firstDrawn = first;
    this.correctRows(elements, first);
    return pinned === undefined ? undefined : elements[pinned - first];
  }

  /**
   * Sets the scroll bar from the reader's place, then moves the drawn lines
   * so that the pinned one sits where it belongs in the part of the spacer
   * the box shows.
   */
  private placeWindow(anchor: Anchor | undefined): void {
    this.mapping.resize(this.rows.totalRows * this.rowHeight, this.viewportHeight());
    this.spacer.style.height = `${this.mapping.spacerHeight}px`;
    this.logTop = this.following ? this.mapping.logRange : this.mapping.clampLogTop(this.logTop);
    const wantedScrollTop = this.mapping.scrollTop(this.logTop) + this.spacer.offsetTop;
    if (Math.abs(this.container.scrollTop - wantedScrollTop) >= 1) {
      this.ownScrollTop = wantedScrollTop;
      this.container.scrollTop = wantedScrollTop;
    }
    const viewTop = this.scrollTopInSpacer();
    if (anchor === undefined) {
      this.moveWindow(viewTop);
      return;
    }
    const element = anchor.element;
    const top =
      'bottom' in anchor
        ? Math.min(this.mapping.spacerHeight, viewTop + this.viewportHeight()) -
          (element.offsetTop + element.offsetHeight)
        : viewTop + anchor.top - element.offsetTop;
    this.moveWindow(top);
  }

  private moveWindow(top: number): void {
    this.windowTop = top;
    this.window.style.transform = `translateY(${top}px)`;
  }

  private drawnElement(index: number): HTMLElement | undefined {
    const element = this.window.children[index - this.firstDrawn];
    return element instanceof HTMLElement ? element : undefined;
  }

  private lineElement(slot: number, index: number): HTMLDivElement {
    let element = this.pool[slot];
    if (element === undefined) {
      element = document.createElement('div');
      element.className = 'run-log-line';
      this.pool[slot] = element;
    }
    // Plain text only: a line is never read as markup.
    const stream = this.model.stream(index);
    const text = this.model.text(index);
    if (this.marks === undefined) element.textContent = text;
    else markMatches(element, text, this.marks.query, this.marks.currentInLine(index));
    // The stylesheet colours each line by its stream.
    element.dataset.stream = stream;
    return element;
  }

  private correctRows(elements: readonly HTMLDivElement[], first: number): void {
    elements.forEach((element, offset) => {
      const height = element.offsetHeight;
      if (height <= 0) return;
      const rows = Math.max(1, Math.round(height / this.rowHeight));
      if (rows !== this.rows.rowsOf(first + offset)) this.rows.set(first + offset, rows);
    });
  }

  private estimateRows(characters: number): number {
    return Number.isFinite(this.columns) ? Math.max(1, Math.ceil(characters / this.columns)) : 1;
  }

  private measureFont(): void {
    const probe = document.createElement('div');
    probe.className = 'run-log-line';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    probe.style.whiteSpace = 'pre';
    probe.textContent = 'M'.repeat(100);
    this.window.append(probe);
    const height = probe.getBoundingClientRect().height;
    const characterWidth = probe.getBoundingClientRect().width / 100;
    probe.remove();
    if (height > 0) this.rowHeight = height;
    const style = getComputedStyle(this.container);
    this.verticalPadding =
      (Number.parseFloat(style.paddingTop) || 0) + (Number.parseFloat(style.paddingBottom) || 0);
    const width = this.window.clientWidth;
    this.columns =
      characterWidth > 0 && width > 0
        ? Math.max(1, Math.floor(width / characterWidth))
        : Number.POSITIVE_INFINITY;
  }
}

interface Marks {
  /** The text looked for, ASCII letters in lower case. */
  readonly query: string;
  readonly currentInLine: (line: number) => number | undefined;
}

/** ASCII letters in lower case, everything else as it is: the finder's notion of case. */
function foldAscii(text: string): string {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

/**
 * Writes `text` into `element` with each occurrence of `query` in a `mark`;
 * the pieces are text nodes, so a line is still never read as markup.
 */
function markMatches(
  element: HTMLElement,
  text: string,
  query: string,
  current: number | undefined,
): void {
  const folded = foldAscii(text);
  const pieces: (string | HTMLElement)[] = [];
  let from = 0;
  let found = 0;
  for (let at = folded.indexOf(query); at !== -1; at = folded.indexOf(query, at + query.length)) {
    if (at > from) pieces.push(text.slice(from, at));
    const mark = document.createElement('mark');
    mark.className = found === current ? 'run-log-match run-log-match-current' : 'run-log-match';
    mark.textContent = text.slice(at, at + query.length);
    pieces.push(mark);
    from = at + query.length;
    found += 1;
  }
  if (from < text.length || pieces.length === 0) pieces.push(text.slice(from));
  element.replaceChildren(...pieces);
}

/**
 * A drawn line and where it belongs: its top so many pixels below the top of
 * the box, or its bottom at the bottom of the box.
 */
type Anchor =
  | { readonly element: HTMLDivElement; readonly top: number }
  | { readonly element: HTMLDivElement; readonly bottom: 0 };
