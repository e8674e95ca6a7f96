import { describe, expect, it } from 'vitest';

import { applyFont, applyTheme } from './apply-appearance.ts';

const root = () => document.documentElement;
const inline = (name: string) => root().style.getPropertyValue(name);

describe('applyTheme', () => {
  it.each([
    { id: 'violet', theme: 'violet', pink: '#6B2EFF', cobalt: '#007C7A', moss: '#3D5226' },
    { id: 'ocean', theme: 'ocean', pink: '#0E6BA8', cobalt: '#C75B39', moss: '#2D4A2B' },
    {
      id: 'no-such-theme',
      theme: 'tangerine',
      pink: '#E85D1F',
      cobalt: '#0039A6',
      moss: '#3D5226',
    },
    // Ids match exactly: a different letter case is another id.
    { id: 'Violet', theme: 'tangerine', pink: '#E85D1F', cobalt: '#0039A6', moss: '#3D5226' },
  ])('puts $theme into effect for "$id"', ({ id, theme, pink, cobalt, moss }) => {
    applyTheme(id);
    expect(root().dataset.theme).toBe(theme);
    expect(inline('--pink')).toBe(pink);
    expect(inline('--cobalt')).toBe(cobalt);
    expect(inline('--mustard')).toBe('#F4B740');
    expect(inline('--moss')).toBe(moss);
    expect(localStorage.getItem('ov.theme')).toBe(theme);
  });
});

describe('applyFont', () => {
  it.each([
    {
      id: 'brutalist',
      font: 'brutalist',
      // The run-time fallbacks are fixed, although the stylesheet's own rule
      // for this set ends the serif family in sans-serif.
      serif: '"Archivo Black", serif',
      sans: '"Archivo", system-ui, sans-serif',
      mono: '"Courier Prime", monospace',
    },
    {
      id: 'whatever',
      font: 'riso',
      serif: '"Fraunces", serif',
      sans: '"Funnel Sans", system-ui, sans-serif',
      mono: '"Martian Mono", monospace',
    },
  ])('puts $font into effect for "$id"', ({ id, font, serif, sans, mono }) => {
    applyFont(id);
    expect(root().dataset.font).toBe(font);
    expect(inline('--f-serif')).toBe(serif);
    expect(inline('--f-sans')).toBe(sans);
    expect(inline('--f-mono')).toBe(mono);
    expect(localStorage.getItem('ov.font')).toBe(font);
  });
});
