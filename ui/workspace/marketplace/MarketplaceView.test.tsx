import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { deferred } from '../../testing/deferred.ts';
import { usePacksStore } from '../catalogue/index.ts';
import { installRequestOf, originOf } from './install-request.ts';
import { MarketplaceView } from './MarketplaceView.tsx';

const HUB = 'https://hub.example:8443/packs/';
const HUB_ORIGIN = 'https://hub.example:8443';
const INSTALL = { type: 'orvel:install', url: 'https://hub.example:8443/p/echo.tgz' };

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('install request filter', () => {
  it.each([
    { name: 'a request from the hub origin', data: INSTALL, origin: HUB_ORIGIN, url: INSTALL.url },
    { name: 'an empty url', data: { ...INSTALL, url: '' }, origin: HUB_ORIGIN, url: '' },
    { name: 'another type', data: { ...INSTALL, type: 'orvel:uninstall' }, origin: HUB_ORIGIN },
    { name: 'a numeric url', data: { ...INSTALL, url: 7 }, origin: HUB_ORIGIN },
    { name: 'no url', data: { type: 'orvel:install' }, origin: HUB_ORIGIN },
    { name: 'plain text', data: 'orvel:install', origin: HUB_ORIGIN },
    { name: 'null', data: null, origin: HUB_ORIGIN },
    { name: 'the app origin', data: INSTALL, origin: 'orvel://localhost' },
    { name: 'the hub host on another port', data: INSTALL, origin: 'https://hub.example' },
    { name: 'the hub host over http', data: INSTALL, origin: 'http://hub.example:8443' },
    { name: 'an opaque origin', data: INSTALL, origin: 'null' },
  ])('$name', ({ data, origin, url }) => {
    expect(installRequestOf({ data, origin }, HUB_ORIGIN)?.url).toBe(url);
  });

  it.each([
    { address: HUB, origin: HUB_ORIGIN },
    { address: 'http://127.0.0.1:8000/hub/', origin: 'http://127.0.0.1:8000' },
    // An address with an opaque origin must not admit sandboxed frames, which post as "null".
    { address: 'data:text/html,hub', origin: undefined },
    { address: 'not an address', origin: undefined },
  ])('takes the origin of $address', ({ address, origin }) => {
    expect(originOf(address)).toBe(origin);
  });
});

function stubHub(answer: () => Promise<Response>) {
  const requests: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    requests.push({ url, init });
    return answer();
  });
  return requests;
}

function post(data: unknown, origin = HUB_ORIGIN) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { data, origin }));
  });
}

describe('marketplace view', () => {
  // Regression: the frame was made before the check, so the hub was asked
  // for its page also when the check then found it unreachable.
  it('makes the hub frame only once any answer arrives', async () => {
    const answer = deferred<Response>();
    const requests = stubHub(() => answer.promise);
    render(<MarketplaceView hubUrl={HUB} />);
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');
    expect(document.querySelector('iframe')).toBeNull();
    await act(async () => answer.resolve(new Response(null, { status: 503 })));
    const webview = screen.getByTestId('marketplace-webview');
    expect(webview.tagName).toBe('WEBVIEW');
    expect(webview).toHaveAttribute('src', HUB);
    expect(webview).toHaveAttribute('allowpopups', 'true');
    expect(webview.querySelector('iframe')).toHaveAttribute('src', HUB);
    expect(screen.getByTestId('marketplace-container')).toBeInTheDocument();
    expect(requests).toEqual([
      { url: HUB, init: expect.objectContaining({ method: 'HEAD', mode: 'no-cors' }) },
    ]);
  });

  // Regression: a hub that did not answer read "You're offline" on a machine
  // that was online.
  it('names the hub that cannot be reached, without a frame', async () => {
    stubHub(() => Promise.reject(new TypeError('Load failed')));
    render(<MarketplaceView hubUrl={HUB} />);
    const screenShown = await screen.findByTestId('marketplace-offline');
    expect(screenShown).toHaveTextContent('The marketplace cannot be reached');
    expect(screenShown).toHaveTextContent(`The marketplace hub at ${HUB} did not answer.`);
    expect(screenShown).not.toHaveTextContent("You're offline");
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
    expect(document.querySelector('iframe')).toBeNull();
  });

  // Regression: the platform's offline flag hid a hub on this machine, which
  // works without a network.
  it.each([
    'http://127.0.0.1:8000/hub',
    'http://127.8.9.10/hub',
    'http://0x7f.1/hub',
    'http://localhost:8000/hub',
    'http://LOCALHOST/hub',
    'http://hub.localhost/',
    'http://[::1]:8000/hub',
  ])('asks the loopback hub %s also when the platform is offline', async (hubUrl) => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const requests = stubHub(async () => new Response(null));
    render(<MarketplaceView hubUrl={hubUrl} />);
    expect(await screen.findByTestId('marketplace-webview')).toHaveAttribute('src', hubUrl);
    expect(requests).toHaveLength(1);
  });

  it.each([HUB, 'http://127.0.0.1.example/hub', 'http://localhost.example/hub', 'not an address'])(
    'shows the offline screen at once, without a request, for %s when the platform is offline',
    (hubUrl) => {
      vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
      const requests = stubHub(async () => new Response(null));
      render(<MarketplaceView hubUrl={hubUrl} />);
      expect(screen.getByTestId('marketplace-offline')).toHaveTextContent("You're offline");
      expect(requests).toEqual([]);
      expect(document.querySelector('iframe')).toBeNull();
    },
  );

  it('cancels the check when the view closes', () => {
    const requests = stubHub(() => new Promise<Response>(() => undefined));
    const { unmount } = render(<MarketplaceView hubUrl={HUB} />);
    unmount();
    expect(requests[0]?.init.signal?.aborted).toBe(true);
  });

  it('installs what the hub page asks for, with the banner while it runs', async () => {
    stubHub(async () => new Response(null));
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const install = vi.spyOn(usePacksStore.getState(), 'installFromUrl');
    render(<MarketplaceView hubUrl={HUB} />);
    await screen.findByTestId('marketplace-webview');
    post(INSTALL);
    expect(screen.getByTestId('marketplace-installing')).toHaveTextContent(
      `Installing pack from ${INSTALL.url}…`,
    );
    await act(async () => undefined);
    await vi.waitFor(() =>
      expect(info).toHaveBeenCalledWith('[marketplace] install result:', {
        success: true,
        pack_id: 'mock-pack',
      }),
    );
    expect(install).toHaveBeenCalledExactlyOnceWith(INSTALL.url);
    expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument();
  });

  // A request from the hub arrives outside React: the banner and the end of
  // an install that finished at once were batched into one render, and the
  // banner never showed at all.
  it('draws the banner even for an install that ends at once', async () => {
    stubHub(async () => new Response(null));
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    render(<MarketplaceView hubUrl={HUB} />);
    await act(async () => undefined);
    const drawn: string[] = [];
    const observer = new MutationObserver(() => {
      const banner = document.querySelector('[data-testid="marketplace-installing"]');
      if (banner !== null) drawn.push(banner.textContent ?? '');
    });
    observer.observe(document.body, { childList: true, subtree: true });
    window.dispatchEvent(new MessageEvent('message', { data: INSTALL, origin: HUB_ORIGIN }));
    await vi.waitFor(() => expect(info).toHaveBeenCalled());
    await vi.waitFor(() =>
      expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument(),
    );
    observer.disconnect();
    expect(drawn).toContain(`Installing pack from ${INSTALL.url}…`);
  });

  it('logs a failed install and removes the banner', async () => {
    stubHub(async () => new Response(null));
    const failure = new Error('disk full');
    vi.spyOn(usePacksStore.getState(), 'installFromUrl').mockRejectedValue(failure);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<MarketplaceView hubUrl={HUB} />);
    await screen.findByTestId('marketplace-webview');
    post(INSTALL);
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('[marketplace] install error:', failure),
    );
    expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument();
  });

  it('ignores a well-formed request from the app own origin', async () => {
    stubHub(async () => new Response(null));
    const install = vi.spyOn(usePacksStore.getState(), 'installFromUrl');
    render(<MarketplaceView hubUrl={HUB} />);
    await screen.findByTestId('marketplace-webview');
    post(INSTALL, window.location.origin);
    await act(async () => undefined);
    expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument();
    expect(install).not.toHaveBeenCalled();
  });

  it('stops listening when the view closes', async () => {
    stubHub(async () => new Response(null));
    const install = vi.spyOn(usePacksStore.getState(), 'installFromUrl');
    const { unmount } = render(<MarketplaceView hubUrl={HUB} />);
    unmount();
    post(INSTALL);
    await act(async () => undefined);
    expect(install).not.toHaveBeenCalled();
  });
});

it('reloads the whole document on Try again', async () => {
  stubHub(() => Promise.reject(new TypeError('Load failed')));
  const reload = vi.fn();
  vi.stubGlobal('location', { ...window.location, reload });
  render(<MarketplaceView hubUrl={HUB} />);
  await userEvent.click(await screen.findByRole('button', { name: 'Try again' }));
  expect(reload).toHaveBeenCalledOnce();
});
