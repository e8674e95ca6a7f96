export interface Theme {
  readonly id: string;
  readonly name: string;
  readonly pink: string;
  readonly cobalt: string;
  readonly mustard: string;
  readonly moss: string;
}

const theme = (
  id: string,
  name: string,
  pink: string,
  cobalt: string,
  mustard: string,
  moss: string,
): Theme => ({ id, name, pink, cobalt, mustard, moss });

/** The first row stands in for any id the table lacks. */
export const THEMES: readonly Theme[] = [
  theme('tangerine', 'Tangerine', '#E85D1F', '#0039A6', '#F4B740', '#3D5226'),
  theme('violet', 'Electric Violet', '#6B2EFF', '#007C7A', '#F4B740', '#3D5226'),
  theme('red', 'Signal Red', '#D7263D', '#0039A6', '#F4B740', '#3D5226'),
  theme('ocean', 'Ocean', '#0E6BA8', '#C75B39', '#F4B740', '#2D4A2B'),
  theme('phosphor', 'Phosphor Lime', '#8BB300', '#0039A6', '#F4B740', '#3D5226'),
  theme('rust', 'Rust', '#C1440E', '#2D4A2B', '#F4B740', '#2D4A2B'),
  theme('plum', 'Plum', '#7D1D3F', '#0E6BA8', '#F4B740', '#3D5226'),
  theme('emerald', 'Emerald', '#087F5B', '#0039A6', '#F4B740', '#3D5226'),
  theme('teal', 'Teal', '#117A7A', '#C1440E', '#F4B740', '#3D5226'),
  theme('cobalt-mono', 'Cobalt Only', '#0039A6', '#0039A6', '#F4B740', '#3D5226'),
  theme('pink-og', 'Original Pink', '#FF3366', '#0039A6', '#F4B740', '#3D5226'),
];
