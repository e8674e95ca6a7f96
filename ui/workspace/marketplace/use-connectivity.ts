import { useEffect, useState } from 'react';

/**
 * Where the marketplace stands with its hub: still asking, reachable, not
 * asked because the platform is offline, or asked without an answer.
 */
export type HubReach = 'checking' | 'reachable' | 'offline' | 'unreachable';

const LOOPBACK_NAMES = new Set(['localhost', '[::1]']);

/**
 * Whether the hub is on this machine. A loopback address works without any
 * network, so the platform's offline flag says nothing about it.
 */
export function isLoopbackHub(hubUrl: string): boolean {
  let hostname: string;
  try {
    hostname = new URL(hubUrl).hostname.toLowerCase();
  } catch {
    return false;
  }
  return (
    LOOPBACK_NAMES.has(hostname) ||
    hostname.endsWith('.localhost') ||
    /^127(\.\d{1,3}){3}$/.test(hostname)
  );
}

/**
 * Whether the hub page can be reached, settled before the page's frame is
 * made, so that nothing is requested from a hub the view will not show. The
 * platform's offline flag settles it at once for a hub elsewhere; otherwise
 * a HEAD request in no-cors mode asks the hub itself, and any answer,
 * whatever its status, counts as reachable. The request is cancelled when
 * the view closes.
 */
export function useHubReach(hubUrl: string): HubReach {
  const [reach, setReach] = useState<HubReach>('checking');
  useEffect(() => {
    if (!navigator.onLine && !isLoopbackHub(hubUrl)) {
      setReach('offline');
      return undefined;
    }
    setReach('checking');
    const controller = new AbortController();
    fetch(hubUrl, { method: 'HEAD', mode: 'no-cors', signal: controller.signal }).then(
      () => setReach('reachable'),
      () => {
        if (!controller.signal.aborted) setReach('unreachable');
      },
    );
    return () => controller.abort();
  }, [hubUrl]);
  return reach;
}
