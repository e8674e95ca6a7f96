import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SettingsState } from './settings-store.ts';

const STORAGE_KEY = 'ov.settings';

// The store reads storage once, when its module is first evaluated, so every
// case loads a fresh copy of the module after arranging storage.
async function freshStore() {
  vi.resetModules();
  const module = await import('./settings-store.ts');
  return module.useSettingsStore;
}

function dataOf(state: SettingsState) {
  return Object.fromEntries(
    Object.entries(state).filter(([, value]) => typeof value !== 'function'),
  );
}

const defaults = {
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

describe('settings read back', () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => consoleError.mockRestore());

  it.each([
    { name: 'nothing stored', stored: null, expected: defaults },
    { name: 'text that is not JSON', stored: '{not json', expected: defaults },
    { name: 'JSON null', stored: 'null', expected: defaults },
    { name: 'JSON false', stored: 'false', expected: defaults },
    { name: 'JSON zero', stored: '0', expected: defaults },
    { name: 'JSON empty text', stored: '""', expected: defaults },
    {
      name: 'another version',
      stored: JSON.stringify({ state: { theme: 'violet' }, version: 1 }),
      expected: defaults,
    },
    {
      name: 'a partial state',
      stored: JSON.stringify({ state: { theme: 'ocean', autoUpdate: false }, version: 0 }),
      expected: { ...defaults, theme: 'ocean', autoUpdate: false },
    },
    {
      name: 'a record without a version',
      stored: JSON.stringify({ state: { font: 'slab' } }),
      expected: { ...defaults, font: 'slab' },
    },
    {
      name: 'a version that is not a number',
      stored: JSON.stringify({ state: { logLevel: 'debug' }, version: '1' }),
      expected: { ...defaults, logLevel: 'debug' },
    },
    {
      name: 'members of another type, kept as stored',
      stored: JSON.stringify({ state: { theme: 7, autoUpdate: 'yes' }, version: 0 }),
      expected: { ...defaults, theme: 7, autoUpdate: 'yes' },
    },
  ])('with $name', async ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem(STORAGE_KEY, stored);
    const store = await freshStore();
    expect(dataOf(store.getState())).toEqual(expected);
    // Reading never writes back.
    expect(localStorage.getItem(STORAGE_KEY)).toBe(stored);
  });

  it('reports a record of another version on the console and replaces it at the next change', async () => {
    const stale = JSON.stringify({ state: { theme: 'violet' }, version: 1 });
    localStorage.setItem(STORAGE_KEY, stale);
    const store = await freshStore();
    expect(consoleError).toHaveBeenCalled();
    store.getState().setLogLevel('info');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '')).toEqual({
      state: { ...defaults, logLevel: 'info' },
      version: 0,
    });
  });

  it('keeps members it does not know and writes them back at the next save', async () => {
    localStorage.setItem(
      STORAGE_KEY,
      JSON.stringify({ state: { theme: 'teal', sidebarWidth: 300 }, version: 0 }),
    );
    const store = await freshStore();
    store.getState().setAutoUpdate(false);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '')).toEqual({
      state: { ...defaults, theme: 'teal', autoUpdate: false, sidebarWidth: 300 },
      version: 0,
    });
  });
});

describe('settings saving', () => {
  it('saves the whole record after every change, setters included without validation', async () => {
    const store = await freshStore();
    const saved = () => JSON.parse(localStorage.getItem(STORAGE_KEY) ?? 'null');
    expect(saved()).toBeNull();

    store.getState().setTheme('violet');
    expect(saved()).toEqual({ state: { ...defaults, theme: 'violet' }, version: 0 });

    store.getState().setUpdateChannel('nightly');
    store.getState().setTelemetryEnabled(true);
    store.getState().setFont('no-such-font');
    expect(saved()).toEqual({
      state: {
        ...defaults,
        theme: 'violet',
        updateChannel: 'nightly',
        telemetryEnabled: true,
        font: 'no-such-font',
      },
      version: 0,
    });
  });

  it('completes onboarding idempotently, saving each time', async () => {
    const store = await freshStore();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    store.getState().completeOnboarding();
    store.getState().completeOnboarding();
    const saves = setItem.mock.calls.filter(([key]) => key === STORAGE_KEY);
    setItem.mockRestore();
    expect(saves).toHaveLength(2);
    expect(store.getState().completed_onboarding).toBe(true);
  });

  it('applies the theme when setting it, and keeps the id it was given', async () => {
    const store = await freshStore();
    store.getState().setTheme('unknown-theme');
    expect(document.documentElement.dataset.theme).toBe('tangerine');
    expect(localStorage.getItem('ov.theme')).toBe('tangerine');
    expect(store.getState().theme).toBe('unknown-theme');
  });
});
