import { lazy, Suspense, type ComponentType } from 'react';

import type { RouteEntry } from './ApplicationShell.tsx';
import { LoadingFallback } from './LoadingFallback.tsx';
import { ViewErrorBoundary } from './ViewErrorBoundary.tsx';

/**
 * A route whose view module is fetched the first time the route is shown, or
 * earlier when the route is preloaded, with "Loading…" in its place until it
 * arrives. `load` imports the module and `name` is the view's export; the
 * module is imported once, whichever asks first. The view sits in its own
 * error boundary, so a fault in it (its import included) leaves the rest of
 * the window working; a failed import is tried again on the boundary's Reload.
 */
export function lazyRoute<Name extends string>(
  path: string,
  load: () => Promise<Readonly<Record<NoInfer<Name>, ComponentType>>>,
  name: Name,
): RouteEntry {
  let loading: Promise<{ default: ComponentType }> | undefined;
  let failed = false;
  const loadOnce = () =>
    (loading ??= load().then(
      (module) => ({ default: module[name] }),
      (failure: unknown) => {
        failed = true;
        throw failure;
      },
    ));
  let LoadedView = lazy(loadOnce);
  // React keeps a lazy view's failure for good, so trying a failed import
  // again needs a fresh lazy view as well as a fresh import.
  const forgetFailedLoad = () => {
    if (!failed) return;
    failed = false;
    loading = undefined;
    LoadedView = lazy(loadOnce);
  };
  const RouteView = () => <LoadedView />;
  return {
    path,
    // Keyed by the path: the routes share one place in the tree, and without
    // a key the next route would inherit this one's failure.
    element: (
      <ViewErrorBoundary key={path} onReload={forgetFailedLoad}>
        <Suspense fallback={<LoadingFallback />}>
          <RouteView />
        </Suspense>
      </ViewErrorBoundary>
    ),
    // A failed preload is left for the route to report when it is shown.
    preload: () => void loadOnce().catch(() => undefined),
  };
}
