/**
 * A build-time address: the environment's value, or the fallback when it is
 * missing or blank. Every consumer appends a path beginning with "/", so a
 * trailing slash given in the environment is dropped rather than doubled.
 *
 * Kept apart from `config.ts` so the build configuration, which runs outside
 * the page, reads the same settings the same way.
 */
export function buildSetting(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim() ?? '';
  return trimmed === '' ? fallback : trimmed.replace(/\/+$/, '');
}

/** The marketplace hub page: the local service's own, unless a build names another. */
export const DEFAULT_HUB_URL = 'http://127.0.0.1:8000/hub';

/**
 * The origin the host's content security policy lets into frames: the hub
 * page's. The build writes it into the entry document, where the host reads
 * it, so the policy and the marketplace can never name different hubs.
 */
export function hubFrameOrigin(hubUrlSetting: string | undefined): string {
  return new URL(buildSetting(hubUrlSetting, DEFAULT_HUB_URL)).origin;
}
