import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';

import { installRequestOf, originOf } from './install-request.ts';

/**
 * The local catalogue lives in the main UI module; this module asks for it
 * only when the first install request arrives, so opening the marketplace
 * loads nothing more.
 */
async function installFromUrl(url: string) {
  const { usePacksStore } = await import('../catalogue/packs-store.ts');
  return usePacksStore.getState().installFromUrl(url);
}

/**
 * Listens for the hub page's install requests while the view is open and
 * yields the address of the install under way, if any. Requests are not
 * queued: each starts at once, the banner shows the latest, and it goes as
 * soon as any install ends.
 */
export function useInstallRequests(hubUrl: string): string | undefined {
  const [installing, setInstalling] = useState<string | undefined>(undefined);
  useEffect(() => {
    const hubOrigin = originOf(hubUrl);
    const onMessage = (event: MessageEvent) => {
      const request = installRequestOf(event, hubOrigin);
      if (request === undefined) return;
      // Drawn at once: the request comes from outside React, and an install
      // that ends within the same moment would otherwise be batched with it
      // and never show its banner at all.
      flushSync(() => setInstalling(request.url));
      installFromUrl(request.url)
        .then(
          (result) => console.info('[marketplace] install result:', result),
          (error: unknown) => console.error('[marketplace] install error:', error),
        )
        .finally(() => setInstalling(undefined));
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [hubUrl]);
  return installing;
}
