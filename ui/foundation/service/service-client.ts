import { fetchFromService } from './service-unreachable.ts';

export interface RequestOptions extends Omit<RequestInit, 'body' | 'headers' | 'credentials'> {
  /** Sent as JSON text; only an absent value sends no body (null is sent as "null"). */
  readonly body?: unknown;
  /** Sent URL-encoded in the given order; takes precedence over `body`. */
  readonly form?: Readonly<Record<string, string>>;
  /** Laid over the client's own headers, member by member. */
  readonly headers?: Readonly<Record<string, string>>;
}

/**
 * A client of one service: the requests it sends go to its base address.
 * `send` yields the reply as it came, whatever its status, and leaves
 * reading it to the caller, since each kind of caller reads replies its own
 * way.
 */
export interface ServiceClient {
  /** The address the client's paths are joined to. */
  readonly base: string;
  /** The address a path stands for: the base and the path, or the path itself when absolute. */
  url(path: string): string;
  send(path: string, options?: RequestOptions): Promise<Response>;
}

interface EncodedBody {
  readonly contentType?: string;
  readonly text?: string;
}

function encodeBody(form: RequestOptions['form'], body: unknown): EncodedBody {
  if (form !== undefined) {
    return {
      contentType: 'application/x-www-form-urlencoded',
      text: new URLSearchParams(Object.entries(form)).toString(),
    };
  }
  if (body !== undefined) return { contentType: 'application/json', text: JSON.stringify(body) };
  return {};
}

function buildHeaders(
  ownHeaders: Readonly<Record<string, string>>,
  callerHeaders: RequestOptions['headers'],
  contentType: string | undefined,
): Headers {
  const headers = new Headers(ownHeaders);
  for (const [name, value] of Object.entries(callerHeaders ?? {})) headers.set(name, value);
  if (contentType !== undefined) headers.set('Content-Type', contentType);
  return headers;
}

/** Whether a path is a whole address of its own rather than one under the base. */
function isAbsolute(path: string): boolean {
  return path.startsWith('http');
}

/**
 * A client for the service at `base`, whose requests carry `ownHeaders`
 * under the caller's. The session rides on the service's cookie, which the
 * page never sees: every request asks the web view to include cookies, also
 * across origins, and no token is ever added here. A request that reaches no
 * service fails with a ServiceUnreachableError naming the address it was
 * sent to, instead of the engine's bare "Load failed".
 */
export function serviceClient(
  base: string,
  ownHeaders: Readonly<Record<string, string>>,
): ServiceClient {
  const url = (path: string) => (isAbsolute(path) ? path : `${base}${path}`);
  const reachedAddress = (path: string) => (isAbsolute(path) ? new URL(path).origin : base);
  return {
    base,
    url,
    async send(path, options = {}) {
      const { body, form, headers, ...transport } = options;
      const encoded = encodeBody(form, body);
      return await fetchFromService(reachedAddress(path), url(path), {
        ...transport,
        headers: buildHeaders(ownHeaders, headers, encoded.contentType),
        body: encoded.text,
        credentials: 'include',
      });
    },
  };
}

/**
 * The service's own explanation of a refusal: the `detail` member of its
 * JSON reply, when that is a text. A list or an object of details is for
 * callers that read `ApiError.detail`, not for a user.
 */
export function serviceDetail(parsed: unknown): string | undefined {
  if (typeof parsed === 'object' && parsed !== null && 'detail' in parsed) {
    const detail: unknown = parsed.detail;
    if (typeof detail === 'string') return detail;
  }
  return undefined;
}
