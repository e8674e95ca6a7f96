import { API_BASE_URL } from '../config.ts';

/**
 * The text every view shows when the service could not be reached at all. The
 * engine's own text for such a failure ("Load failed", "Failed to fetch")
 * names neither the cause nor the address, so a user could not tell a stopped
 * service from a fault in the app; this one says both.
 */
export function serviceUnreachableMessage(address: string = API_BASE_URL): string {
  return `Cannot reach the Orvel service at ${address}. Is orvel-service running?`;
}

/** A request that never got an answer: nothing listened, or the connection broke. */
export class ServiceUnreachableError extends Error {
  override readonly name = 'ServiceUnreachableError';
  readonly address: string;

  constructor(address: string = API_BASE_URL, options?: ErrorOptions) {
    super(serviceUnreachableMessage(address), options);
    this.address = address;
  }
}

/**
 * Whether a failure thrown by `fetch` itself means the service was not
 * reached. The fetch standard reports every network failure as a TypeError
 * and nothing else as one once the request was built, so the type is the
 * test; an abort is a DOMException and stays what it is.
 */
export function isNetworkFailure(failure: unknown): failure is TypeError {
  return failure instanceof TypeError;
}

/**
 * `fetch` with a network failure turned into a ServiceUnreachableError that
 * names `address`; every other outcome, an abort included, passes unchanged.
 * The engine's error stays as the cause for anyone who logs it.
 */
export async function fetchFromService(
  address: string,
  url: string,
  init: RequestInit,
): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (failure) {
    if (isNetworkFailure(failure)) throw new ServiceUnreachableError(address, { cause: failure });
    throw failure;
  }
}
