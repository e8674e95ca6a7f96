import { useEffect, useState } from 'react';

/**
 * Whether the hub page can be reached. The platform's offline flag settles it
 * at once; otherwise a HEAD request in no-cors mode asks the hub itself, and
 * any answer, whatever its status, counts as online. The request is cancelled
 * when the view closes.
 */
export function useOffline(hubUrl: string): boolean {
  const [offline, setOffline] = useState(false);
  useEffect(() => {
    if (!navigator.onLine) {
      setOffline(true);
      return undefined;
    }
    const controller = new AbortController();
    fetch(hubUrl, { method: 'HEAD', mode: 'no-cors', signal: controller.signal }).then(
      () => setOffline(false),
      () => {
        if (!controller.signal.aborted) setOffline(true);
      },
    );
    return () => controller.abort();
  }, [hubUrl]);
  return offline;
}
