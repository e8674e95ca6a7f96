import { describe, expect, it, vi } from 'vitest';

import { LogModel } from './log-model.ts';
import { LineBatchBuilder } from '../stream/line-batch-builder.ts';
import type { LineBatch } from '../stream/run-stream-messages.ts';
import { FOLLOW_DISTANCE, LogViewport } from './log-viewport.ts';
import { MOST_SCROLL_HEIGHT } from './scroll-mapping.ts';

const VIEW_HEIGHT = 320;

/**
 * A log box with the geometry a browser would give it: the test page does no
 * layout, so the box's heights and scroll position are modelled here from
 * the spacer's height, clamped as a browser clamps them.
 */
function logBox(lineCount: number) {
  const container = document.createElement('div');
  const spacer = document.createElement('div');
  const window = document.createElement('div');
  spacer.append(window);
  container.append(spacer);
  document.body.append(container);
  let scrollTop = 0;
  const scrollHeight = () => Number.parseFloat(spacer.style.height || '0');
  Object.defineProperties(container, {
    clientHeight: { get: () => VIEW_HEIGHT },
    scrollHeight: { get: scrollHeight },
    scrollTop: {
      get: () => scrollTop,
      set: (value: number) => {
        scrollTop = Math.max(0, Math.min(value, scrollHeight() - VIEW_HEIGHT));
      },
    },
  });
  const model = new LogModel();
  const builder = new LineBatchBuilder();
  const append = (from: number, to: number) => {
    for (let seq = from; seq <= to; seq += 1) {
      builder.add(seq % 10 === 0 ? 'stderr' : 'stdout', `line ${seq}`);
    }
    if (builder.pendingLines > 0) model.appendBatch(builder.take() as LineBatch);
  };
  const appendText = (stream: string, ...texts: string[]) => {
    for (const text of texts) builder.add(stream, text);
    model.appendBatch(builder.take() as LineBatch);
  };
  append(1, lineCount);
  const onFollowChange = vi.fn();
  const viewport = new LogViewport(container, spacer, window, model, onFollowChange);
  const scrollTo = (top: number) => {
    container.scrollTop = top;
    container.dispatchEvent(new Event('scroll'));
  };
  const drawn = () => [...window.children].map((element) => element.textContent);
  const bottom = () => scrollHeight() - VIEW_HEIGHT;
  return {
    container,
    model,
    viewport,
    onFollowChange,
    scrollTo,
    drawn,
    bottom,
    spacer,
    append,
    appendText,
  };
}

describe('LogViewport following the output', () => {
  it('follows new lines until scrolled up by 24 px, and again from the end', () => {
    const box = logBox(1000);
    expect(box.container.scrollTop).toBe(box.bottom());

    box.scrollTo(box.bottom() - (FOLLOW_DISTANCE - 1));
    expect(box.onFollowChange).not.toHaveBeenCalled();
    box.scrollTo(box.bottom() - FOLLOW_DISTANCE);
    expect(box.onFollowChange).toHaveBeenLastCalledWith(false);

    const kept = box.container.scrollTop;
    box.append(1001, 1100);
    expect(box.container.scrollTop).toBe(kept);

    box.viewport.jumpToLatest();
    expect(box.onFollowChange).toHaveBeenLastCalledWith(true);
    expect(box.container.scrollTop).toBe(box.bottom());
    expect(box.drawn().at(-1)).toBe('line 1100');
  });
});

describe('LogViewport with a million lines', () => {
  it('draws only the lines in view, from the first to the last, within the height a browser allows', () => {
    const box = logBox(1_000_000);
    expect(Number.parseFloat(box.spacer.style.height)).toBeLessThanOrEqual(MOST_SCROLL_HEIGHT);
    expect(box.drawn().length).toBeLessThan(100);
    expect(box.drawn().at(-1)).toBe('line 1000000');

    box.scrollTo(0);
    expect(box.drawn()[0]).toBe('line 1');

    box.scrollTo(box.bottom() / 2);
    const middle = box.drawn().map((text) => Number(text?.slice(5)));
    expect(Math.min(...middle)).toBeLessThan(500_000);
    expect(Math.max(...middle)).toBeGreaterThan(500_000);
    expect(middle.length).toBeLessThan(100);

    box.scrollTo(box.bottom());
    expect(box.drawn().at(-1)).toBe('line 1000000');
  });

  it('draws each line as plain text with its stream', () => {
    const box = logBox(0);
    box.appendText('stderr', '<img src=x onerror=alert(1)>');
    box.appendText('stdout', '\u001b[31mred\u001b[0m');
    const [error, output] = [...box.container.querySelectorAll<HTMLElement>('[data-stream]')];
    expect(error?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(error?.querySelector('img')).toBeNull();
    expect(error?.dataset.stream).toBe('stderr');
    expect(output?.textContent).toBe('\u001b[31mred\u001b[0m');
    expect(output?.dataset.stream).toBe('stdout');
  });
});

// A row as the box draws it when layout cannot be measured; the layout below
// gives each line a whole number of such rows.
const ROW = 0.72 * 16 * 1.45;

/**
 * Lays out drawn lines as a browser would: a line whose text starts with
 * "wide" wraps to three rows, any other takes one, and lines stack in the
 * window in order. The viewport's estimates say one row for every short
 * text, so each wide line it draws corrects an estimate.
 */
function withLineLayout() {
  const rowsOf = (element: HTMLElement) => (element.textContent?.startsWith('wide') ? 3 : 1);
  const height = (element: HTMLElement) =>
    element.classList.contains('run-log-line') ? rowsOf(element) * ROW : 0;
  const heightSpy = vi
    .spyOn(HTMLElement.prototype, 'offsetHeight', 'get')
    .mockImplementation(function (this: HTMLElement) {
      return height(this);
    });
  const topSpy = vi.spyOn(HTMLElement.prototype, 'offsetTop', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    let top = 0;
    for (let sibling = this.previousElementSibling; sibling !== null;) {
      top += height(sibling as HTMLElement);
      sibling = sibling.previousElementSibling;
    }
    return this.classList.contains('run-log-line') ? top : 0;
  });
  return () => {
    heightSpy.mockRestore();
    topSpy.mockRestore();
  };
}

/** The line at the top of the box, and how far its top is above the box's top. */
function lineAtTop(box: ReturnType<typeof logBox>) {
  const window = box.spacer.firstElementChild as HTMLElement;
  const translate = Number(/translateY\((-?[\d.e+-]+)px\)/.exec(window.style.transform)?.[1] ?? 0);
  const viewTop = box.container.scrollTop;
  for (const element of window.children as HTMLCollectionOf<HTMLElement>) {
    const top = translate + element.offsetTop;
    if (top <= viewTop + 0.01 && viewTop < top + element.offsetHeight) {
      return { text: element.textContent, above: Math.round((viewTop - top) * 100) / 100 };
    }
  }
  return undefined;
}

describe('LogViewport keeping the reader in place', () => {
  // Correcting a drawn line's estimated rows used to shift every line below
  // it, so a reader who had scrolled up saw the text jump under them.
  it('keeps the line under a reader who scrolled up while estimates are corrected and lines arrive', () => {
    const restore = withLineLayout();
    try {
      const box = logBox(0);
      const seqs = Array.from({ length: 3000 }, (_, index) => index + 1);
      box.appendText(
        'stdout',
        ...seqs.map((seq) => (seq % 5 === 0 ? `wide line ${seq}` : `line ${seq}`)),
      );
      box.scrollTo(box.bottom() / 2 + 7);
      const before = lineAtTop(box);
      expect(before).toBeDefined();
      box.appendText('stdout', ...seqs.slice(0, 100).map((seq) => `wide line ${3000 + seq}`));
      expect(lineAtTop(box)).toEqual(before);
    } finally {
      restore();
    }
  });

  it('ends with the last line at the bottom of the box, however many rows it takes', () => {
    const restore = withLineLayout();
    try {
      const box = logBox(500);
      box.appendText('stdout', 'wide last line');
      const window = box.spacer.firstElementChild as HTMLElement;
      const last = window.lastElementChild as HTMLElement;
      const translate = Number(/translateY\((-?[\d.e+-]+)px\)/.exec(window.style.transform)?.[1]);
      expect(last.textContent).toBe('wide last line');
      expect(translate + last.offsetTop + last.offsetHeight).toBeCloseTo(
        box.container.scrollTop + VIEW_HEIGHT,
      );
    } finally {
      restore();
    }
  });

  // Past the spacer's cap a browser's wheel step was scaled with the scroll
  // bar and skipped lines the box never showed.
  it('moves a log taller than the scroll range by the wheel step, not by the scale', () => {
    const restore = withLineLayout();
    try {
      const box = logBox(1_000_000);
      box.scrollTo(box.bottom() / 2);
      const before = lineAtTop(box);
      box.container.dispatchEvent(new WheelEvent('wheel', { deltaY: 10 * ROW, cancelable: true }));
      const after = lineAtTop(box);
      const lineNumber = (found: typeof before) => Number(found?.text?.slice(5));
      expect(lineNumber(after) - lineNumber(before)).toBe(10);
      expect(after?.above).toBeCloseTo(before?.above ?? 0);
    } finally {
      restore();
    }
  });
});
