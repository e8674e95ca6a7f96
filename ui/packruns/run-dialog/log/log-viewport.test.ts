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
  const appendText = (stream: string, text: string) => {
    builder.add(stream, text);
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
