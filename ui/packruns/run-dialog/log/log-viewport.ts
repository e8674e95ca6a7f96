import type { LogModel } from './log-model.ts';
import { RowIndex } from './row-index.ts';

/** Scrolling up this far from the end stops following the output. */
export const FOLLOW_DISTANCE = 24;

// Browsers cap an element's height in the low millions of pixels (and lay
// out less precisely long before that), so a log taller than this keeps a
// spacer of this height and maps its scroll range onto the whole log.
export const MOST_SCROLL_HEIGHT = 4_000_000;

// Lines drawn above and below the visible ones, so that a quick scroll does
// not show an empty strip before the next frame.
const OVERSCAN_ROWS = 24;
const FALLBACK_VIEWPORT_HEIGHT = 320;
// 0.72 rem at line height 1.45, for when layout cannot be measured.
const FALLBACK_ROW_HEIGHT = 0.72 * 16 * 1.45;

const STDERR_COLOUR = '#ff8a8a';
const OUTPUT_COLOUR = '#d7d7d7';

/**
 * Draws a log of any length into a scrolling box by keeping in the page only
 * the lines in view. Lines wrap, so each takes one or more rows: rows are
 * estimated from the line's length and the box's width in characters, and
 * corrected from the drawn height of each line that comes into view.
 */
export class LogViewport {
  private readonly rows = new RowIndex();
  private readonly pool: HTMLDivElement[] = [];
  private rowHeight = FALLBACK_ROW_HEIGHT;
  private columns = Number.POSITIVE_INFINITY;
  private following = true;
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
    this.unsubscribe = model.subscribe(() => this.update());
    this.resizeObserver =
      typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.relayout()) : undefined;
    this.resizeObserver?.observe(container);
    this.update();
  }

  dispose(): void {
    this.container.removeEventListener('scroll', this.onScroll);
    this.unsubscribe();
    this.resizeObserver?.disconnect();
  }

  /** Takes in the lines added since the last call and redraws. */
  update(): void {
    for (let index = this.rows.length; index < this.model.length; index += 1) {
      this.rows.push(this.estimateRows(this.model.text(index)));
    }
    this.redraw();
  }

  jumpToLatest(): void {
    this.setFollowing(true);
    this.redraw();
  }

  private readonly onScroll = () => {
    const { scrollHeight, scrollTop, clientHeight } = this.container;
    this.setFollowing(scrollHeight - scrollTop - clientHeight < FOLLOW_DISTANCE);
    this.render();
  };

  private setFollowing(following: boolean): void {
    if (following === this.following) return;
    this.following = following;
    this.onFollowChange(following);
  }

  private redraw(): void {
    this.sizeSpacer();
    if (this.following) this.container.scrollTop = this.container.scrollHeight;
    if (this.render()) {
      // A drawn line took other rows than estimated: size and place again.
      this.sizeSpacer();
      if (this.following) this.container.scrollTop = this.container.scrollHeight;
      this.render();
    }
  }

  private relayout(): void {
    this.measureFont();
    this.rows.rebuild((index) => this.estimateRows(this.model.text(index)));
    this.redraw();
  }

  private contentHeight(): number {
    return this.rows.totalRows * this.rowHeight;
  }

  private sizeSpacer(): void {
    const height = Math.min(this.contentHeight(), MOST_SCROLL_HEIGHT);
    this.spacer.style.height = `${height}px`;
  }

  private viewportHeight(): number {
    return this.container.clientHeight || FALLBACK_VIEWPORT_HEIGHT;
  }

  /** Where in the whole log the top of the box is, in pixels. */
  private logTop(): number {
    const scrollTop = Math.max(0, this.container.scrollTop - this.spacer.offsetTop);
    const content = this.contentHeight();
    if (content <= MOST_SCROLL_HEIGHT) return scrollTop;
    const scrollRange = MOST_SCROLL_HEIGHT - this.viewportHeight();
    if (scrollRange <= 0) return 0;
    return (Math.min(scrollTop, scrollRange) / scrollRange) * (content - this.viewportHeight());
  }

  /** Draws the lines in view; says whether any took other rows than held. */
  private render(): boolean {
    const count = this.rows.length;
    if (count === 0) {
      this.window.replaceChildren();
      return false;
    }
    const top = this.logTop();
    const firstRow = Math.max(0, Math.floor(top / this.rowHeight) - OVERSCAN_ROWS);
    const first = this.rows.lineAtRow(firstRow);
    const lastRow = Math.ceil((top + this.viewportHeight()) / this.rowHeight) + OVERSCAN_ROWS;
    const elements: HTMLDivElement[] = [];
    for (let index = first; index < count && this.rows.rowsBefore(index) < lastRow; index += 1) {
      elements.push(this.lineElement(elements.length, index));
    }
    this.window.replaceChildren(...elements);
    const scrollTop = Math.max(0, this.container.scrollTop - this.spacer.offsetTop);
    const offset = this.rows.rowsBefore(first) * this.rowHeight - top;
    this.window.style.transform = `translateY(${scrollTop + offset}px)`;
    return this.correctRows(elements, first);
  }

  private lineElement(slot: number, index: number): HTMLDivElement {
    let element = this.pool[slot];
    if (element === undefined) {
      element = document.createElement('div');
      element.className = 'run-log-line';
      this.pool[slot] = element;
    }
    const stream = this.model.stream(index);
    // Plain text only: a line is never read as markup.
    element.textContent = this.model.text(index);
    element.dataset.stream = stream;
    element.style.color = stream === 'stderr' ? STDERR_COLOUR : OUTPUT_COLOUR;
    return element;
  }

  private correctRows(elements: readonly HTMLDivElement[], first: number): boolean {
    let changed = false;
    elements.forEach((element, offset) => {
      const height = element.offsetHeight;
      if (height <= 0) return;
      const rows = Math.max(1, Math.round(height / this.rowHeight));
      if (rows !== this.rows.rowsOf(first + offset)) {
        this.rows.set(first + offset, rows);
        changed = true;
      }
    });
    return changed;
  }

  private estimateRows(text: string): number {
    return Number.isFinite(this.columns) ? Math.max(1, Math.ceil(text.length / this.columns)) : 1;
  }

  private measureFont(): void {
    const probe = document.createElement('div');
    probe.className = 'run-log-line';
    probe.style.position = 'absolute';
    probe.style.visibility = 'hidden';
    probe.style.whiteSpace = 'pre';
    probe.textContent = 'M'.repeat(100);
    this.window.append(probe);
    const height = probe.offsetHeight;
    const characterWidth = probe.offsetWidth / 100;
    probe.remove();
    if (height > 0) this.rowHeight = height;
    const width = this.window.clientWidth;
    this.columns =
      characterWidth > 0 && width > 0
        ? Math.max(1, Math.floor(width / characterWidth))
        : Number.POSITIVE_INFINITY;
  }
}
