import { invokeHost, listenHost } from '../host/host-bridge.ts';
import { useSettingsStore } from './settings-store.ts';

declare module '../host/host-commands.ts' {
  interface HostCommands {
    /** Answers the desktop's id for the notice once it has been handed over. */
    show_desktop_notice: {
      args: { title: string; body?: string; target?: string };
      result: { id: number };
    };
  }
}

/** The host event a clicked notice raises, with the target its notice was shown with. */
export const DESKTOP_NOTICE_CLICKED = 'desktop-notice:clicked';

export interface DesktopNotice {
  readonly title: string;
  readonly body: string;
  /** Comes back with the click, so the page knows what to open: "run:<id>", "settings:budget". */
  readonly target: string;
}

/** A stored value of another type counts as on, the default; only a stored `false` turns notices off. */
export function desktopNoticesEnabled(): boolean {
  return useSettingsStore.getState().desktopNotices !== false;
}

/**
 * Asks the host to show a desktop notification, unless the user turned them
 * off. A notice is a courtesy: when the desktop has no notification service
 * the failure is logged and the caller goes on. Yields whether one was shown.
 */
export async function showDesktopNotice(notice: DesktopNotice): Promise<boolean> {
  if (!desktopNoticesEnabled()) return false;
  try {
    await invokeHost('show_desktop_notice', {
      title: notice.title,
      body: notice.body,
      target: notice.target,
    });
    return true;
  } catch (failure: unknown) {
    console.warn('The desktop notification was not shown:', failure);
    return false;
  }
}

interface ClickPayload {
  readonly target?: unknown;
}

/**
 * Calls `handler` with the target of every clicked notice whose target
 * begins with `prefix`. Yields the function that stops listening; it may be
 * called before the host has accepted the subscription.
 */
export function listenDesktopNoticeClicks(
  prefix: string,
  handler: (target: string) => void,
): () => void {
  let stopped = false;
  let unlisten: (() => Promise<void>) | undefined;
  listenHost<ClickPayload>(DESKTOP_NOTICE_CLICKED, (payload) => {
    const target = payload?.target;
    if (!stopped && typeof target === 'string' && target.startsWith(prefix)) handler(target);
  }).then(
    (stop) => {
      if (stopped) void stop();
      else unlisten = stop;
    },
    // Only a page outside the app's window (the development server in a
    // browser, a view's test) has no host to listen to; it has no notices
    // to click either.
    () => undefined,
  );
  return () => {
    stopped = true;
    // Delivery in the page stops at once; a host that cannot be told (the
    // page is going) drops the subscription with the page anyway.
    unlisten?.().catch(() => undefined);
  };
}
