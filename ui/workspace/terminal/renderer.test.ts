import type { WebglAddon } from '@xterm/addon-webgl';
import type { Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { drawWithBestRenderer } from './renderer.ts';
import type { TerminalRenderer } from './renderer.ts';

/** The WebGL add-on's part the choice uses: loading, disposal and context loss. */
class FakeWebglAddon {
  static made: FakeWebglAddon[] = [];
  disposed = false;
  private lost: (() => void) | null = null;
  constructor() {
    FakeWebglAddon.made.push(this);
  }
  onContextLoss(listener: () => void) {
    this.lost = listener;
    return { dispose: () => undefined };
  }
  dispose() {
    this.disposed = true;
  }
  loseContext() {
    this.lost?.();
  }
}

function pageOffering(webgl: boolean): Document {
  const page = document.implementation.createHTMLDocument('page');
  const create = page.createElement.bind(page);
  vi.spyOn(page, 'createElement').mockImplementation((name: string) => {
    const element = create(name);
    if (element instanceof HTMLCanvasElement) {
      vi.spyOn(element, 'getContext').mockReturnValue(
        webgl ? ({} as WebGL2RenderingContext) : null,
      );
    }
    return element;
  });
  return page;
}

afterEach(() => {
  FakeWebglAddon.made = [];
  vi.restoreAllMocks();
});

describe('drawWithBestRenderer', () => {
  const cases: {
    name: string;
    webgl: boolean;
    loads: boolean;
    loadAddonThrows?: boolean;
    expected: TerminalRenderer;
  }[] = [
    { name: 'WebGL where the web view offers it', webgl: true, loads: true, expected: 'webgl' },
    {
      name: 'the DOM without WebGL, never loading the add-on',
      webgl: false,
      loads: true,
      expected: 'dom',
    },
    {
      name: 'the DOM when the add-on cannot be loaded',
      webgl: true,
      loads: false,
      expected: 'dom',
    },
    {
      name: 'the DOM when the widget refuses the add-on',
      webgl: true,
      loads: true,
      loadAddonThrows: true,
      expected: 'dom',
    },
  ];
  for (const each of cases) {
    it(`draws with ${each.name}, and says which at debug level`, async () => {
      const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
      const load = vi.fn(() =>
        each.loads
          ? Promise.resolve(FakeWebglAddon as unknown as typeof WebglAddon)
          : Promise.reject(new Error('module failed')),
      );
      const widget = {
        loadAddon: vi.fn(() => {
          if (each.loadAddonThrows === true) throw new Error('no WebGL 2 context');
        }),
      };
      const seen: TerminalRenderer[] = [];
      const chosen = await drawWithBestRenderer(
        widget as unknown as Terminal,
        pageOffering(each.webgl),
        load,
        (renderer) => seen.push(renderer),
      );
      expect(chosen).toBe(each.expected);
      expect(seen).toEqual([each.expected]);
      expect(load).toHaveBeenCalledTimes(each.webgl ? 1 : 0);
      expect(debug).toHaveBeenCalledWith(`[terminal] renderer: ${each.expected}`);
    });
  }

  it('falls back to the DOM renderer when the WebGL context is lost', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    const seen: TerminalRenderer[] = [];
    await drawWithBestRenderer(
      { loadAddon: () => undefined } as unknown as Terminal,
      pageOffering(true),
      () => Promise.resolve(FakeWebglAddon as unknown as typeof WebglAddon),
      (renderer) => seen.push(renderer),
    );
    const [addon] = FakeWebglAddon.made;
    addon?.loseContext();
    expect(addon?.disposed).toBe(true);
    expect(seen).toEqual(['webgl', 'dom']);
  });
});
