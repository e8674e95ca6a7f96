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
  /** Whether the app may show desktop notifications (a run ended, a budget crossed). */
  desktopNotices: boolean;
  /** The monthly spending budget in US dollars; null when the user set none. */
  monthlyBudget: number | null;
  /** The budget shares (80, 100) already announced, for the month they were announced in. */
  budgetNoticesSent: BudgetNoticesSent;
}

export interface BudgetNoticesSent {
  /** "2026-12": the UTC month of the service's month-to-date figures. */
  readonly month: string;
  readonly thresholds: readonly number[];
}

export interface SettingsActions {
  setTheme(id: string): void;
  setFont(id: string): void;
  setUpdateChannel(value: string): void;
  setAutoUpdate(value: boolean): void;
  setTelemetryEnabled(value: boolean): void;
  setLogLevel(value: string): void;
  completeOnboarding(): void;
  setDesktopNotices(value: boolean): void;
  setMonthlyBudget(value: number | null): void;
  setBudgetNoticesSent(value: BudgetNoticesSent): void;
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
  desktopNotices: true,
  monthlyBudget: null,
  budgetNoticesSent: { month: '', thresholds: [] },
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
    setDesktopNotices: (value) => set({ desktopNotices: value }),
    setMonthlyBudget: (value) => set({ monthlyBudget: value }),
    setBudgetNoticesSent: (value) => set({ budgetNoticesSent: value }),
  }),
);
