import { useId } from 'react';

import { ViewErrorBoundary } from '../../foundation/shell/ViewErrorBoundary.tsx';
import { matchBridge } from './bridge-status.ts';
import { BridgeInstallDialog } from './BridgeInstallDialog.tsx';
import { BridgeStatusCard } from './BridgeStatusCard.tsx';
import { installCommand, platformName } from './install-command.ts';
import { useBridgeSection } from './use-bridge-section.ts';
import type { BridgeOperations } from './use-bridge-section.ts';
import './bridge.css';

export type BridgeSectionProps = BridgeOperations;

/** This machine's bridge daemon: its status, and installing or revoking it. */
export function BridgeSection(props: BridgeSectionProps) {
  const section = useBridgeSection(props);
  const headingId = useId();
  const bridge = matchBridge(section.bridges, section.hostname);
  const platform = platformName();

  return (
    <section className="bridge-section" data-testid="bridge-section" aria-labelledby={headingId}>
      <h2 className="bridge-heading" id={headingId}>
        Bridge Daemon
      </h2>
      <p className="bridge-intro">
        Run packs locally using your Claude Max subscription instead of the cloud runtime.
      </p>
      {/* A bridge of the last good list is still worth showing after a failed
          refresh; that this machine has none is known only from a list the
          service has just sent. */}
      {(bridge !== undefined || section.listed) && (
        <BridgeStatusCard
          bridge={bridge}
          hostname={section.hostname}
          enrolling={section.enrolling}
          onInstall={() => void section.install()}
          onRevoke={(chosen) => void section.revoke(chosen)}
        />
      )}
      {section.loading && !section.listed && <p className="bridge-checking">Checking bridges…</p>}
      {section.error !== undefined && (
        <p className="bridge-error" data-testid="bridge-error" role="alert">
          {section.error}
        </p>
      )}
      {section.enrolment !== undefined && (
        <ViewErrorBoundary onClose={section.closeInstallDialog}>
          <BridgeInstallDialog
            command={installCommand(section.enrolment.token, platform)}
            platform={platform}
            onClose={section.closeInstallDialog}
          />
        </ViewErrorBoundary>
      )}
    </section>
  );
}
