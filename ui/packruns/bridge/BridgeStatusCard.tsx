import type { BridgeRecord } from '../../foundation/service/index.ts';
import { bridgeStatusLook, NOT_INSTALLED, relativeAge, shownStatus } from './bridge-status.ts';

export interface BridgeStatusCardProps {
  /** This machine's bridge, if the list holds one. */
  readonly bridge: BridgeRecord | undefined;
  /** This machine's host name; empty while the lookup runs. */
  readonly hostname: string;
  readonly enrolling: boolean;
  readonly onInstall: () => void;
  readonly onRevoke: (bridge: BridgeRecord) => void;
}

function detailLine(bridge: BridgeRecord | undefined, hostname: string): string {
  if (bridge === undefined) {
    return `${hostname === '' ? 'this machine' : hostname} · no bridge enrolled yet`;
  }
  return `${bridge.hostname} · last seen ${relativeAge(bridge.last_seen_at, Date.now())}`;
}

export function BridgeStatusCard({
  bridge,
  hostname,
  enrolling,
  onInstall,
  onRevoke,
}: BridgeStatusCardProps) {
  const look = bridgeStatusLook(bridge === undefined ? NOT_INSTALLED : shownStatus(bridge));
  return (
    <div className="bridge-status-card" data-testid="bridge-status-card">
      <span className="bridge-status-dot" style={{ background: look.colour }} aria-hidden="true" />
      <div className="bridge-status-text">
        <div className="bridge-status-label" data-testid="bridge-status-label">
          {look.label}
        </div>
        <div className="bridge-status-detail">{detailLine(bridge, hostname)}</div>
      </div>
      {/* A revoked bridge can no longer take runs, so it gets a fresh install. */}
      {bridge !== undefined && bridge.status !== 'revoked' ? (
        <button
          type="button"
          className="bridge-button-danger"
          data-testid="bridge-revoke-btn"
          onClick={() => onRevoke(bridge)}
        >
          Revoke
        </button>
      ) : (
        <button
          type="button"
          className="bridge-button-primary"
          data-testid="bridge-install-btn"
          disabled={enrolling}
          onClick={onInstall}
        >
          {enrolling ? 'Preparing…' : 'Install bridge daemon'}
        </button>
      )}
    </div>
  );
}
