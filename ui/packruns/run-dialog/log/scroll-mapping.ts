// Browsers cap an element's height in the low millions of pixels (and lay
// out less precisely long before that), so a log taller than this keeps a
// spacer of this height and maps its scroll range onto the whole log.
export const MOST_SCROLL_HEIGHT = 4_000_000;

/**
 * Between the box's scroll offset and the reader's place in the whole log:
 * the same up to the spacer's cap, proportional beyond it, so that the scroll
 * bar's ends are the log's ends at any length.
 */
export class ScrollMapping {
  private contentHeight = 0;
  private viewHeight = 0;

  resize(contentHeight: number, viewHeight: number): void {
    this.contentHeight = contentHeight;
    this.viewHeight = viewHeight;
  }

  get spacerHeight(): number {
    return Math.min(this.contentHeight, MOST_SCROLL_HEIGHT);
  }

  /** The log is taller than the spacer, so one pixel of scroll bar is more than one of log. */
  get scaled(): boolean {
    return this.contentHeight > MOST_SCROLL_HEIGHT;
  }

  /** The furthest the log's top can be above the box's top. */
  get logRange(): number {
    return Math.max(0, this.contentHeight - this.viewHeight);
  }

  private get scrollRange(): number {
    return Math.max(0, this.spacerHeight - this.viewHeight);
  }

  clampLogTop(logTop: number): number {
    return Math.min(Math.max(0, logTop), this.logRange);
  }

  scrollTop(logTop: number): number {
    if (!this.scaled) return logTop;
    return this.logRange > 0 ? (logTop / this.logRange) * this.scrollRange : 0;
  }

  logTop(scrollTop: number): number {
    if (!this.scaled) return this.clampLogTop(scrollTop);
    const range = this.scrollRange;
    return range > 0 ? (Math.min(scrollTop, range) / range) * this.logRange : 0;
  }
}
