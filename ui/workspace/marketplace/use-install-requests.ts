import { useCallback, useEffect, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { installHubPack } from './hub-install.ts';
import { installRequestOf, originOf } from './install-request.ts';

/** What the install banner says: an install under way, or how the latest one ended. */
export type InstallBanner =
  | { readonly phase: 'installing'; readonly url: string }
  | { readonly phase: 'installed'; readonly packName: string; readonly alreadyInstalled: boolean }
  | { readonly phase: 'failed'; readonly message: string };

/**
 * How long "Installing…" stays at the least. A grant on this machine takes a
 * few milliseconds, and a banner that flashes by cannot be read; the outcome
 * is held back until then.
 */
export const SHORTEST_INSTALLING_MS = 1500;

export interface InstallRequests {
  readonly banner: InstallBanner | undefined;
  dismiss(): void;
}

/**
 * Listens for the hub page's install requests while the view is open and
 * installs each through the service. Requests are not queued: each starts
 * at once, and the banner follows the latest, whose outcome it shows until
 * it is dismissed or another request comes.
 */
export function useInstallRequests(hubUrl: string): InstallRequests {
  const [banner, setBanner] = useState<InstallBanner | undefined>(undefined);
  useEffect(() => {
    const hubOrigin = originOf(hubUrl);
    let latest = 0;
    let open = true;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const settle = (request: number, startedAt: number, outcome: InstallBanner) => {
      const timer = setTimeout(
        () => {
          timers.delete(timer);
          // An older install's end must not replace the banner of a newer one.
          if (open && request === latest) setBanner(outcome);
        },
        Math.max(0, startedAt + SHORTEST_INSTALLING_MS - Date.now()),
      );
      timers.add(timer);
    };
    const onMessage = (event: MessageEvent) => {
      const request = installRequestOf(event, hubOrigin);
      if (request === undefined) return;
      latest += 1;
      const current = latest;
      const startedAt = Date.now();
      setBanner({ phase: 'installing', url: request.url });
      installHubPack(request.url, hubUrl).then(
        (result) => {
          console.info('[marketplace] install result:', result);
          settle(current, startedAt, {
            phase: 'installed',
            packName: result.pack.name,
            alreadyInstalled: result.already_installed,
          });
        },
        (error: unknown) => {
          console.error('[marketplace] install error:', error);
          settle(current, startedAt, { phase: 'failed', message: errorText(error) });
        },
      );
    };
    window.addEventListener('message', onMessage);
    return () => {
      open = false;
      window.removeEventListener('message', onMessage);
      for (const timer of timers) clearTimeout(timer);
    };
  }, [hubUrl]);
  const dismiss = useCallback(() => setBanner(undefined), []);
  return { banner, dismiss };
}
