import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { AppearanceBinding } from './AppearanceBinding.tsx';
import { useSettingsStore } from './settings-store.ts';

describe('appearance binding', () => {
  it('applies the stored theme and font after the first render, rewriting the pre-paint keys', () => {
    // The pre-paint keys may disagree with the store; the store wins.
    localStorage.setItem('ov.theme', 'ocean');
    useSettingsStore.setState({ theme: 'plum', font: 'retro' });
    render(
      <AppearanceBinding>
        <p>content</p>
      </AppearanceBinding>,
    );
    expect(document.documentElement.dataset.theme).toBe('plum');
    expect(document.documentElement.dataset.font).toBe('retro');
    expect(localStorage.getItem('ov.theme')).toBe('plum');
    expect(localStorage.getItem('ov.font')).toBe('retro');

    act(() => useSettingsStore.setState({ font: 'ink' }));
    expect(document.documentElement.dataset.font).toBe('ink');
    expect(localStorage.getItem('ov.font')).toBe('ink');
  });
});
