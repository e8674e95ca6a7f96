import { lazy, Suspense, type ComponentType } from 'react';

import type { RouteEntry } from './ApplicationShell.tsx';
import { LoadingFallback } from './LoadingFallback.tsx';

/**
 * A route whose view module is fetched the first time the route is shown, or
 * earlier when the route is preloaded, with "Loading…" in its place until it
 * arrives. `load` imports the module and `name` is the view's export; the
 * module is imported once, whichever asks first.
 */
export function lazyRoute<Name extends string>(
  path: string,
  load: () => Promise<Readonly<Record<NoInfer<Name>, ComponentType>>>,
  name: Name,
): RouteEntry {
  let loading: Promise<{ default: ComponentType }> | undefined;
  const loadOnce = () => (loading ??= load().then((module) => ({ default: module[name] })));
  const View = lazy(loadOnce);
  return {
    path,
    element: (
      <Suspense fallback={<LoadingFallback />}>
        <View />
      </Suspense>
    ),
    // A failed preload is left for the route to report when it is shown.
    preload: () => void loadOnce().catch(() => undefined),
  };
}
