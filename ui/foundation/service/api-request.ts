import { API_BASE_URL } from '../config.ts';
import { ApiError } from './api-error.ts';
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
 * One path segment built from an id. The id is percent-encoded, so that it can
 * never change the request's path or add a query; an id that is empty or a dot
 * segment would still be taken by the URL parser as a step up or no step at
 * all, whatever its encoding, so it is refused before any request is made.
 */
export function pathSegment(id: string): string {
  if (id === '' || id === '.' || id === '..') throw new TypeError(`Invalid id: "${id}"`);
  return encodeURIComponent(id);
}

export function serviceUrl(path: string): string {
  return path.startsWith('http') ? path : `${API_BASE_URL}${path}`;
}

/** The address a failure to reach `url` names: the service's, or the origin asked for. */
function reachedAddress(path: string): string {
  return path.startsWith('http') ? new URL(path).origin : API_BASE_URL;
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
  callerHeaders: RequestOptions['headers'],
  contentType: string | undefined,
): Headers {
  const headers = new Headers({ Accept: 'application/json' });
  for (const [name, value] of Object.entries(callerHeaders ?? {})) headers.set(name, value);
  if (contentType !== undefined) headers.set('Content-Type', contentType);
  return headers;
}

function parseBody(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** The service's own explanation when it gave one as text, else the status line's. */
function errorMessage(parsed: unknown, statusText: string): string {
  if (typeof parsed === 'object' && parsed !== null && 'detail' in parsed) {
    const detail: unknown = parsed.detail;
    if (typeof detail === 'string') return detail;
  }
  return statusText !== '' ? statusText : 'Request failed';
}

/**
 * Sends one request to the service and yields the parsed reply body, or
 * undefined for a reply without one. The session rides on the service's
 * cookie, which the page never sees: every request asks the web view to
 * include cookies, also across origins, and no token is ever added here.
 * A request that reaches no service fails with a ServiceUnreachableError,
 * whose text names the address, instead of the engine's bare "Load failed".
 */
export async function apiRequest<Result = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<Result | undefined> {
  const { body, form, headers, ...transport } = options;
  const encoded = encodeBody(form, body);
  const response = await fetchFromService(reachedAddress(path), serviceUrl(path), {
    ...transport,
    headers: buildHeaders(headers, encoded.contentType),
    body: encoded.text,
    credentials: 'include',
  });
  if (response.status === 204) return undefined;
  const parsed = parseBody(await response.text());
  if (!response.ok) {
    throw new ApiError(response.status, errorMessage(parsed, response.statusText), parsed);
  }
  return parsed as Result | undefined;
}
