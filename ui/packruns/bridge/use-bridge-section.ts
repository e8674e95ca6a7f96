import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import { enrollBridge, listEnrolledBridges, revokeBridge } from '../../foundation/service/index.ts';
import type { BridgeRecord, EnrolmentReply } from '../../foundation/service/index.ts';
import { FALLBACK_HOSTNAME, lookUpHostname } from './host-actions.ts';
import { isPlainToken } from './install-command.ts';

/** The section's four operations; each defaults to the real one. */
export interface BridgeOperations {
  readonly listBridgesFn?: () => Promise<readonly BridgeRecord[]>;
  readonly enrollFn?: () => Promise<EnrolmentReply>;
  readonly revokeFn?: (id: string) => Promise<void>;
  readonly hostnameFn?: () => Promise<string>;
}

export const REFRESH_INTERVAL_MS = 10_000;

const MALFORMED_TOKEN = 'The service sent an enrolment token that cannot be shown as a command.';

export interface BridgeSectionState {
  readonly hostname: string;
  readonly bridges: readonly BridgeRecord[];
  readonly loading: boolean;
  /**
   * Whether the latest list request succeeded. Until one has, and after one
   * failed, the section does not know whether this machine has a bridge, so
   * it must not claim that none is installed.
   */
  readonly listed: boolean;
  readonly error: string | undefined;
  readonly enrolling: boolean;
  readonly enrolment: EnrolmentReply | undefined;
  install(): Promise<void>;
  revoke(bridge: BridgeRecord): Promise<void>;
  closeInstallDialog(): void;
}

/**
 * State and timers of the bridge section. The operations are taken once,
 * when the section is first shown, so that a caller passing new function
 * objects on every render does not restart the refresh timer.
 */
export function useBridgeSection(operations: BridgeOperations): BridgeSectionState {
  const [{ list, enrol, revokeOne, hostnameOf }] = useState(() => ({
    list: operations.listBridgesFn ?? listEnrolledBridges,
    enrol: operations.enrollFn ?? enrollBridge,
    revokeOne: operations.revokeFn ?? revokeBridge,
    hostnameOf: operations.hostnameFn ?? lookUpHostname,
  }));
  const [hostname, setHostname] = useState('');
  const [bridges, setBridges] = useState<readonly BridgeRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [listed, setListed] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const [enrolling, setEnrolling] = useState(false);
  const [enrolment, setEnrolment] = useState<EnrolmentReply | undefined>(undefined);
  // Replies that arrive after the section has gone change nothing.
  const shown = useRef(false);

  // Overlapping refreshes are not serialised: each reply replaces what the
  // previous one left, in the order the replies arrive.
  const refresh = useCallback(async () => {
    try {
      const listed = await list();
      if (!shown.current) return;
      setBridges(listed);
      setListed(true);
      setError(undefined);
    } catch (failure) {
      if (!shown.current) return;
      setListed(false);
      setError(errorText(failure));
    } finally {
      if (shown.current) setLoading(false);
    }
  }, [list]);

  useEffect(() => {
    shown.current = true;
    hostnameOf().then(
      (name) => {
        if (shown.current) setHostname(name.trim() === '' ? FALLBACK_HOSTNAME : name.trim());
      },
      () => {
        if (shown.current) setHostname(FALLBACK_HOSTNAME);
      },
    );
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_INTERVAL_MS);
    return () => {
      shown.current = false;
      clearInterval(timer);
    };
  }, [hostnameOf, refresh]);

  async function install() {
    setEnrolling(true);
    try {
      const reply = await enrol();
      // The reply is the service's: a missing or odd token must not reach
      // the command the user is told to paste.
      const token: unknown = (reply as Partial<EnrolmentReply> | null | undefined)?.token;
      if (!isPlainToken(token)) throw new Error(MALFORMED_TOKEN);
      if (shown.current) setEnrolment(reply);
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
    } finally {
      if (shown.current) setEnrolling(false);
    }
  }

  async function revoke(bridge: BridgeRecord) {
    if (!window.confirm(`Revoke bridge "${bridge.hostname}"? This cannot be undone.`)) return;
    await revokeOne(bridge.id);
    if (!shown.current) return;
    // Shown at once; the refresh below then brings the service's own word.
    setBridges((held) =>
      held.map((entry) => (entry.id === bridge.id ? { ...entry, status: 'revoked' } : entry)),
    );
    await refresh();
  }

  return {
    hostname,
    bridges,
    loading,
    listed,
    error,
    enrolling,
    enrolment,
    install,
    revoke,
    closeInstallDialog: () => setEnrolment(undefined),
  };
}
