import { BridgeSection } from './packruns/bridge/index.ts';
import { KeyVaultView } from './workspace/keyvault/index.ts';
import { SettingsView } from './workspace/settings/index.ts';

/**
 * The settings page with its sections. The sections belong to two layers that
 * only the UI root joins, and they are shown nowhere else, so the route table
 * loads the page and both sections as one module.
 */
export function SettingsPage() {
  return <SettingsView keyVaultSection={<KeyVaultView />} bridgeSection={<BridgeSection />} />;
}
