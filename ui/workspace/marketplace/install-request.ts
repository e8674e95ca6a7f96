export interface InstallRequest {
  readonly url: string;
}

/**
 * The install request inside a window message, or none. The hub page is
 * remote content and any frame or window can post to the app's window, so a
 * message counts only when it comes from exactly the hub page's origin
 * (scheme, host and port) and has the expected shape; anything else is
 * dropped without a trace.
 */
export function installRequestOf(
  event: Pick<MessageEvent, 'data' | 'origin'>,
  hubOrigin: string | undefined,
): InstallRequest | undefined {
  const data: unknown = event.data;
  if (typeof data !== 'object' || data === null) return undefined;
  if (!('type' in data) || data.type !== 'orvel:install') return undefined;
  if (!('url' in data) || typeof data.url !== 'string') return undefined;
  if (hubOrigin === undefined || event.origin !== hubOrigin) return undefined;
  return { url: data.url };
}

/** The origin of the hub page's address; an address that does not parse admits no origin. */
export function originOf(address: string): string | undefined {
  try {
    const { origin } = new URL(address);
    // Addresses without a host of their own have the opaque origin "null", which a sandboxed frame also reports.
    return origin === 'null' ? undefined : origin;
  } catch {
    return undefined;
  }
}

/** A pack's name in the hub's addresses: one path segment of plain characters, never a dot segment. */
const PACK_SLUG = /^(?!\.{1,2}$)[A-Za-z0-9._~-]+$/;

/**
 * The pack a hub's install request names, or none. The hub offers each pack
 * at `<hub page>/packs/<slug>`; any other address, one on another origin
 * included, names no pack of this hub, so the hub page cannot make the app
 * install from anywhere else. Query and fragment are refused rather than
 * ignored: a pack address has neither.
 */
export function hubPackSlugOf(url: string, hubUrl: string): string | undefined {
  let address: URL;
  let hub: URL;
  try {
    address = new URL(url);
    hub = new URL(hubUrl);
  } catch {
    return undefined;
  }
  if (address.origin !== hub.origin || address.search !== '' || address.hash !== '') {
    return undefined;
  }
  const prefix = `${hub.pathname.replace(/\/+$/, '')}/packs/`;
  if (!address.pathname.startsWith(prefix)) return undefined;
  const slug = address.pathname.slice(prefix.length);
  return PACK_SLUG.test(slug) ? slug : undefined;
}
