import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { MemoryRouter } from '../routing/router.ts';
import { NoticeSettings } from './NoticeSettings.tsx';
import { useSettingsStore } from './settings-store.ts';

afterEach(() => {
  useSettingsStore.getState().setMonthlyBudget(null);
  useSettingsStore.getState().setDesktopNotices(true);
});

function showSettings(path = '/settings') {
  render(
    <MemoryRouter initialEntries={[path]}>
      <NoticeSettings />
    </MemoryRouter>,
  );
  return userEvent.setup();
}

describe('notification settings', () => {
  it('has desktop notifications on by default, and the switch turns them off and on', async () => {
    const user = showSettings();
    const toggle = screen.getByRole('switch', { name: /Desktop notifications/ });
    expect(toggle).toBeChecked();
    await user.click(toggle);
    expect(useSettingsStore.getState().desktopNotices).toBe(false);
    expect(toggle).not.toBeChecked();
    await user.click(toggle);
    expect(useSettingsStore.getState().desktopNotices).toBe(true);
  });

  it('saves a valid budget when the field is left or Enter is pressed, never a wrong text', async () => {
    useSettingsStore.getState().setMonthlyBudget(15);
    const user = showSettings();
    const field = screen.getByRole('textbox', { name: /Monthly budget/ });
    expect(field).toHaveValue('15');
    expect(field).not.toHaveFocus();

    // Typing alone saves nothing: "2" on the way to "20" is not a budget.
    await user.clear(field);
    await user.type(field, '2');
    expect(useSettingsStore.getState().monthlyBudget).toBe(15);
    await user.type(field, '0{Enter}');
    expect(useSettingsStore.getState().monthlyBudget).toBe(20);

    await user.type(field, 'x');
    expect(screen.getByTestId('monthly-budget-error')).toHaveTextContent(/above zero/);
    expect(field).toHaveAttribute('aria-invalid', 'true');
    await user.tab();
    expect(useSettingsStore.getState().monthlyBudget).toBe(20);

    await user.clear(field);
    expect(screen.queryByTestId('monthly-budget-error')).toBeNull();
    await user.tab();
    expect(useSettingsStore.getState().monthlyBudget).toBeNull();
  });

  it('focuses the budget field when the address names it', () => {
    showSettings('/settings#monthly-budget');
    expect(screen.getByTestId('monthly-budget-input')).toHaveFocus();
  });
});
