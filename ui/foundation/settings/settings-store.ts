import { createPersistedStore } from '../state/store.ts';
import { applyFont, applyTheme } from './apply-appearance.ts';

export const SETTINGS_STORAGE_KEY = 'ov.settings';

export interface SettingsData {
  theme: string;
  font: string;
  updateChannel: string;
  autoUpdate: boolean;
  telemetryEnabled: boolean;
  logLevel: string;
  completed_onboarding: boolean;
}

export interface SettingsActions {
  setTheme(id: string): void;
  setFont(id: string): void;
  setUpdateChannel(value: string): void;
  setAutoUpdate(value: boolean): void;
  setTelemetryEnabled(value: boolean): void;
  setLogLevel(value: string): void;
  completeOnboarding(): void;
}

export type SettingsState = SettingsData & SettingsActions;

export const DEFAULT_SETTINGS: Readonly<SettingsData> = {
  theme: 'tangerine',
  font: 'riso',
  updateChannel: 'stable',
  autoUpdate: true,
  telemetryEnabled: false,
  logLevel: 'warn',
  completed_onboarding: false,
};

// Setters keep what they are given: an id no table knows still takes effect
// as the table's first row, and the stored id is the caller's.
export const useSettingsStore = createPersistedStore<SettingsState>(
  SETTINGS_STORAGE_KEY,
  0,
  (set) => ({
    ...DEFAULT_SETTINGS,
    setTheme: (id) => {
      applyTheme(id);
      set({ theme: id });
    },
    setFont: (id) => {
      applyFont(id);
      set({ font: id });
    },
    setUpdateChannel: (value) => set({ updateChannel: value }),
    setAutoUpdate: (value) => set({ autoUpdate: value }),
    setTelemetryEnabled: (value) => set({ telemetryEnabled: value }),
    setLogLevel: (value) => set({ logLevel: value }),
    completeOnboarding: () => set({ completed_onboarding: true }),
  }),
);
