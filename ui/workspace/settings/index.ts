export { SettingsView } from './SettingsView.tsx';
export type { SettingsViewProps } from './SettingsView.tsx';
