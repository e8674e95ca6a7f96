import type { BridgeRecord } from '../../foundation/service/index.ts';

/** What the status card shows for a bridge status: its dot colour and label. */
export interface BridgeStatusLook {
  readonly colour: string;
  readonly label: string;
}

/** The card's status when no bridge in the list belongs to this machine. */
export const NOT_INSTALLED = 'not-installed';

const MUTED = 'var(--ink-3)';

const LOOKS: Readonly<Record<string, BridgeStatusLook>> = {
  [NOT_INSTALLED]: { colour: MUTED, label: 'Not installed' },
  connecting: { colour: '#f59e0b', label: 'Connecting' },
  online: { colour: '#3d9a6f', label: 'Online' },
  offline: { colour: '#e05252', label: 'Offline' },
  revoked: { colour: MUTED, label: 'Revoked' },
};

/**
 * A status a newer service may add is still shown, as itself, with the
 * muted dot: the card should not claim a state it does not know.
 */
export function bridgeStatusLook(status: string): BridgeStatusLook {
  return Object.hasOwn(LOOKS, status)
    ? (LOOKS[status] as BridgeStatusLook)
    : { colour: MUTED, label: status };
}

function neverSeen(lastSeenAt: string | null | undefined): lastSeenAt is '' | null | undefined {
  return lastSeenAt === undefined || lastSeenAt === null || lastSeenAt === '';
}

/**
 * The status the card shows for a bridge. The service calls a bridge
 * "connecting" from its enrolment on, also when its daemon never came up:
 * one the service has never heard from is offline, since nothing is on its
 * way to connect.
 */
export function shownStatus(bridge: Pick<BridgeRecord, 'status' | 'last_seen_at'>): string {
  return bridge.status === 'connecting' && neverSeen(bridge.last_seen_at)
    ? 'offline'
    : bridge.status;
}

/**
 * This machine's bridge: the first in list order whose host name equals
 * this machine's without regard to case. The service lists the newest
 * enrolment first, so after a revoke and a fresh enrolment the live bridge
 * wins over the revoked record of the same machine.
 */
export function matchBridge(
  bridges: readonly BridgeRecord[],
  hostname: string,
): BridgeRecord | undefined {
  if (hostname === '') return undefined;
  const wanted = hostname.toLowerCase();
  // The list is the service's reply: a record without a host name is skipped
  // rather than allowed to break the section.
  return bridges.find(
    (bridge) => typeof bridge.hostname === 'string' && bridge.hostname.toLowerCase() === wanted,
  );
}

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/** How long ago the service last heard from a bridge, in the card's short form. */
export function relativeAge(lastSeenAt: string | null | undefined, now: number): string {
  if (neverSeen(lastSeenAt)) return 'never';
  const seen = Date.parse(lastSeenAt);
  if (Number.isNaN(seen)) return 'unknown';
  const age = now - seen;
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  return `${Math.floor(age / DAY)}d ago`;
}
