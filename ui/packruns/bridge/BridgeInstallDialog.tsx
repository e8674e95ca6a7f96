import { useEffect, useRef, useState } from 'react';
import type { MouseEvent } from 'react';

import { useNavigate } from '../../foundation/routing/router.ts';
import { openTerminal } from './host-actions.ts';

export const COPIED_FEEDBACK_MS = 1500;

export interface BridgeInstallDialogProps {
  readonly command: string;
  readonly platform: string;
  readonly onClose: () => void;
}

/** Shows the install command with ways to copy it and to reach a terminal. */
export function BridgeInstallDialog({ command, platform, onClose }: BridgeInstallDialogProps) {
  const [copied, setCopied] = useState(false);
  const feedbackTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const navigate = useNavigate();

  useEffect(() => () => clearTimeout(feedbackTimer.current), []);

  async function copy() {
    try {
      await navigator.clipboard.writeText(command);
    } catch {
      // The command stays on screen to be selected by hand.
      return;
    }
    setCopied(true);
    clearTimeout(feedbackTimer.current);
    feedbackTimer.current = setTimeout(() => setCopied(false), COPIED_FEEDBACK_MS);
  }

  function closeFromBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget) onClose();
  }

  return (
    <div
      className="bridge-install-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label="Install bridge daemon"
      data-testid="bridge-install-dialog"
      onClick={closeFromBackdrop}
    >
      <div className="bridge-install-panel">
        <h3 className="bridge-install-heading">Install the bridge</h3>
        <p className="bridge-install-hint">
          Paste this into a terminal. The token is valid for 15 minutes.
        </p>
        <pre className="bridge-install-command" data-testid="bridge-install-command">
          {command}
        </pre>
        <p className="bridge-install-hint" data-testid="bridge-install-next-step">
          Then start the bridge: <code>orvel bridge install-service</code> runs it as a service of
          your session, or <code>orvel bridge start</code> runs it in a terminal for as long as that
          stays open.
        </p>
        <div className="bridge-install-actions">
          <button
            type="button"
            className={`bridge-button-primary${copied ? ' bridge-button-copied' : ''}`}
            data-testid="bridge-copy-btn"
            onClick={() => void copy()}
          >
            {copied ? 'Copied ✓' : 'Copy command'}
          </button>
          <button
            type="button"
            className="bridge-button-plain"
            data-testid="bridge-open-terminal-btn"
            onClick={() => void openTerminal(platform, command, () => navigate('/terminal'))}
          >
            Open Terminal
          </button>
          <button
            type="button"
            className="bridge-button-muted"
            data-testid="bridge-install-close-btn"
            onClick={onClose}
          >
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
