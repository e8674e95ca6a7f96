import type { ReactNode } from 'react';

import { NoticeSettings } from '../../foundation/settings/NoticeSettings.tsx';

import './settings.css';

export interface SettingsViewProps {
  /** The API key vault section; the page leaves its place empty without one. */
  readonly keyVaultSection?: ReactNode;
  /** The bridge daemon section. */
  readonly bridgeSection: ReactNode;
}

/**
 * The settings page only lays out its sections: each loads and fails on its
 * own. They come in as elements because the bridge section belongs to the
 * pack-run layer, which this layer may not import.
 */
export function SettingsView({ keyVaultSection, bridgeSection }: SettingsViewProps) {
  return (
    <div className="settings-view" data-testid="settings-view">
      <h1 className="settings-title">Settings</h1>
      <NoticeSettings />
      {keyVaultSection}
      {bridgeSection}
    </div>
  );
}
