import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL } from '../../foundation/config.ts';
import { MemoryRouter } from '../../foundation/routing/router.ts';
import { deferred } from '../../testing/deferred.ts';
import { fakeService } from '../../testing/fake-service.ts';
import { hubPackSlugOf, installRequestOf, originOf } from './install-request.ts';
import { MarketplaceView } from './MarketplaceView.tsx';
import { SHORTEST_INSTALLING_MS } from './use-install-requests.ts';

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
});

it('reloads the whole document on Try again', async () => {
  stubHub(() => Promise.reject(new TypeError('Load failed')));
  const reload = vi.fn();
  vi.stubGlobal('location', { ...window.location, reload });
  render(<MarketplaceView hubUrl={HUB} />);
  await userEvent.click(await screen.findByRole('button', { name: 'Try again' }));
  expect(reload).toHaveBeenCalledOnce();
});

describe('pack address of an install request', () => {
  const HUB_PAGE = 'http://127.0.0.1:8000/hub';
  it.each([
    { url: `${HUB_PAGE}/packs/demo-echo`, hub: HUB_PAGE, slug: 'demo-echo' },
    { url: `${HUB_PAGE}/packs/demo-echo`, hub: `${HUB_PAGE}/`, slug: 'demo-echo' },
    { url: 'https://hub.example/packs/v1.2_x~y', hub: 'https://hub.example/', slug: 'v1.2_x~y' },
    { url: 'http://127.0.0.1:8001/hub/packs/demo-echo', hub: HUB_PAGE, slug: undefined },
    { url: 'http://localhost:8000/hub/packs/demo-echo', hub: HUB_PAGE, slug: undefined },
    { url: 'http://127.0.0.1:8000/hubs/packs/demo-echo', hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/demo/echo`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/demo%2Fecho`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/%2e%2e`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/..%2e`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/demo-echo?tier=pro`, hub: HUB_PAGE, slug: undefined },
    { url: `${HUB_PAGE}/packs/demo-echo#top`, hub: HUB_PAGE, slug: undefined },
    { url: '/hub/packs/demo-echo', hub: HUB_PAGE, slug: undefined },
  ])('$url under $hub names $slug', ({ url, hub, slug }) => {
    expect(hubPackSlugOf(url, hub)).toBe(slug);
  });
});

describe('installing from the hub', () => {
  const SERVICE_HUB = `${API_BASE_URL}/hub`;
  const SERVICE_HUB_ORIGIN = new URL(API_BASE_URL).origin;
  const ECHO = `${SERVICE_HUB}/packs/demo-echo`;
  const INSTALL_ECHO = '/v1/hub/packs/demo-echo/install';
  const ECHO_REPLY = {
    license_id: 'lic-1',
    tier: 'standard',
    already_installed: false,
    pack: { id: 'demo-echo', slug: 'demo-echo', name: 'Demo: Echo' },
  };

  function json(status: number, body: unknown) {
    return new Response(JSON.stringify(body), {
      status,
      headers: { 'Content-Type': 'application/json' },
    });
  }

  type Routes = Parameters<typeof fakeService>[0];

  async function openHub(routes: Routes) {
    const service = fakeService({ 'HEAD /hub': [new Response(null)], ...routes });
    const view = render(
      <MemoryRouter>
        <MarketplaceView hubUrl={SERVICE_HUB} />
      </MemoryRouter>,
    );
    await screen.findByTestId('marketplace-webview');
    // Only the banner's own clock is faked, once the view stands: the page's
    // lookups above poll on the real one.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    return { service, view };
  }

  function ask(url: string, origin = SERVICE_HUB_ORIGIN) {
    post({ type: 'orvel:install', url }, origin);
  }

  /** Lets the fake service answer and the page take the answer in. */
  async function settle() {
    await act(async () => {
      for (let turn = 0; turn < 10; turn += 1) await Promise.resolve();
    });
  }

  async function advance(milliseconds: number) {
    await act(async () => vi.advanceTimersByTime(milliseconds));
  }

  afterEach(() => {
    vi.useRealTimers();
  });

  it('grants the pack through the service and says "Installing…" for 1.5 s before "Installed"', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const { service } = await openHub({ [`POST ${INSTALL_ECHO}`]: [json(201, ECHO_REPLY)] });
    ask(ECHO);
    expect(screen.getByTestId('marketplace-installing')).toHaveTextContent(
      `Installing pack from ${ECHO}…`,
    );
    await settle();
    expect(info).toHaveBeenCalledExactlyOnceWith('[marketplace] install result:', ECHO_REPLY);
    await advance(SHORTEST_INSTALLING_MS - 1);
    expect(screen.getByTestId('marketplace-installing')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument();
    const result = screen.getByTestId('marketplace-install-result');
    expect(result).toHaveAttribute('data-outcome', 'installed');
    expect(result).toHaveTextContent('Installed: Demo: Echo.');
    expect(screen.getByRole('link', { name: 'Open Packs' })).toHaveAttribute('href', '/packs');
    expect(service.count(`POST ${INSTALL_ECHO}`)).toBe(1);

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('marketplace-install-result')).not.toBeInTheDocument();
  });

  // The hub's text was outlasted by the banner of an install that ended at once, and with it
  // the hub's promise: the outcome must be readable however quickly the service answers.
  it('keeps the banner on screen for an install that is answered at once', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    await openHub({
      [`POST ${INSTALL_ECHO}`]: [json(200, { ...ECHO_REPLY, already_installed: true })],
    });
    const drawn: string[] = [];
    const observer = new MutationObserver(() => {
      const banner = document.querySelector('[data-testid="marketplace-installing"]');
      if (banner !== null) drawn.push(banner.textContent ?? '');
    });
    observer.observe(document.body, { childList: true, subtree: true });
    window.dispatchEvent(
      new MessageEvent('message', {
        data: { type: 'orvel:install', url: ECHO },
        origin: SERVICE_HUB_ORIGIN,
      }),
    );
    await settle();
    observer.disconnect();
    expect(drawn).toContain(`Installing pack from ${ECHO}…`);
    expect(screen.getByTestId('marketplace-installing')).toBeInTheDocument();
    await advance(SHORTEST_INSTALLING_MS);
    expect(screen.getByTestId('marketplace-install-result')).toHaveTextContent(
      'Installed already: Demo: Echo.',
    );
  });

  it.each<{ name: string; url: string; routes: Routes; text: string; asked: number }>([
    {
      name: 'the service refuses an unknown pack',
      url: `${SERVICE_HUB}/packs/no-such-pack`,
      routes: {
        'POST /v1/hub/packs/no-such-pack/install': [
          json(404, { detail: 'The hub has no pack at this address' }),
        ],
      },
      text: 'Not installed: The hub has no pack at this address',
      asked: 1,
    },
    {
      name: 'the session has ended',
      url: ECHO,
      routes: { [`POST ${INSTALL_ECHO}`]: [json(401, { detail: 'Not signed in' })] },
      text: 'Not installed: Not signed in',
      asked: 1,
    },
    {
      name: 'the service cannot be reached',
      url: ECHO,
      routes: {},
      text: `Not installed: Cannot reach the Orvel service at ${API_BASE_URL}. Is orvel-service running?`,
      asked: 1,
    },
    {
      name: 'the hub names an address that is none of its packs',
      url: 'https://example.org/packs/demo-echo',
      routes: {},
      text: `Not installed: https://example.org/packs/demo-echo is not the address of a pack in the hub at ${SERVICE_HUB}`,
      asked: 0,
    },
  ])('shows the error when $name', async ({ url, routes, text, asked }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { service } = await openHub(routes);
    ask(url);
    await settle();
    expect(error).toHaveBeenCalledWith('[marketplace] install error:', expect.any(Error));
    await advance(SHORTEST_INSTALLING_MS);
    const result = screen.getByTestId('marketplace-install-result');
    expect(result).toHaveAttribute('data-outcome', 'failed');
    expect(result).toHaveTextContent(text);
    expect(screen.queryByRole('link', { name: 'Open Packs' })).not.toBeInTheDocument();
    expect(service.requests.filter((request) => request.method === 'POST')).toHaveLength(asked);
  });

  it('shows the outcome of the latest request, not of an earlier one that ends later', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const slow = deferred<Response>();
    await openHub({
      'POST /v1/hub/packs/demo-long/install': [() => slow.promise],
      [`POST ${INSTALL_ECHO}`]: [json(201, ECHO_REPLY)],
    });
    ask(`${SERVICE_HUB}/packs/demo-long`);
    await advance(500);
    ask(ECHO);
    expect(screen.getByTestId('marketplace-installing')).toHaveTextContent(ECHO);
    await settle();
    await advance(SHORTEST_INSTALLING_MS);
    expect(screen.getByTestId('marketplace-install-result')).toHaveTextContent('Demo: Echo');
    slow.resolve(
      json(201, {
        ...ECHO_REPLY,
        pack: { id: 'demo-long', slug: 'demo-long', name: 'Demo: Long' },
      }),
    );
    await settle();
    await advance(SHORTEST_INSTALLING_MS);
    expect(screen.getByTestId('marketplace-install-result')).toHaveTextContent('Demo: Echo');
  });

  it('ignores a well-formed request from the app own origin', async () => {
    const { service } = await openHub({ [`POST ${INSTALL_ECHO}`]: [json(201, ECHO_REPLY)] });
    ask(ECHO, window.location.origin);
    await settle();
    expect(screen.queryByTestId('marketplace-installing')).not.toBeInTheDocument();
    expect(service.count(`POST ${INSTALL_ECHO}`)).toBe(0);
  });

  it('stops listening when the view closes', async () => {
    const { service, view } = await openHub({ [`POST ${INSTALL_ECHO}`]: [json(201, ECHO_REPLY)] });
    view.unmount();
    ask(ECHO);
    await settle();
    expect(service.count(`POST ${INSTALL_ECHO}`)).toBe(0);
  });
});
