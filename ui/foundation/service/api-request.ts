import { API_BASE_URL } from '../config.ts';
import { ApiError } from './api-error.ts';
import { serviceClient, serviceDetail, type RequestOptions } from './service-client.ts';

export type { RequestOptions } from './service-client.ts';

/** The Orvel service's client: every service request and the run stream. */
export const apiClient = serviceClient(API_BASE_URL, { Accept: 'application/json' });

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
  return apiClient.url(path);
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
  return serviceDetail(parsed) ?? (statusText !== '' ? statusText : 'Request failed');
}

/**
 * Sends one request to the service and yields the parsed reply body, or
 * undefined for a reply without one. A reply that is not a success fails
 * with an ApiError carrying the service's explanation and the parsed body.
 */
export async function apiRequest<Result = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<Result | undefined> {
  const response = await apiClient.send(path, options);
  if (response.status === 204) return undefined;
  const parsed = parseBody(await response.text());
  if (!response.ok) {
    throw new ApiError(response.status, errorMessage(parsed, response.statusText), parsed);
  }
  return parsed as Result | undefined;
}
