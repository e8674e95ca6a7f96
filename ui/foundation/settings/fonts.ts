export interface FontSet {
  readonly id: string;
  readonly name: string;
  readonly serif: string;
  readonly sans: string;
  readonly mono: string;
}

const fontSet = (id: string, name: string, serif: string, sans: string, mono: string): FontSet => ({
  id,
  name,
  serif,
  sans,
  mono,
});

/**
 * The first row stands in for any id the table lacks. The stylesheet carries
 * its own rule per row (for the first paint) with generic fallbacks suited to
 * each family; applying a font set at run time uses fixed fallbacks instead.
 */
export const FONT_SETS: readonly FontSet[] = [
  fontSet('riso', 'Riso Zine', 'Fraunces', 'Funnel Sans', 'Martian Mono'),
  fontSet('brutalist', 'Brutalist', 'Archivo Black', 'Archivo', 'Courier Prime'),
  fontSet('editorial', 'Editorial', 'Playfair Display', 'Inter', 'JetBrains Mono'),
  fontSet('slab', 'Slab Serif', 'Zilla Slab', 'Source Sans 3', 'Source Code Pro'),
  fontSet('grotesque', 'Grotesque', 'Space Grotesk', 'Space Grotesk', 'Space Mono'),
  fontSet('humanist', 'Humanist', 'Libre Baskerville', 'Nunito', 'Fira Code'),
  fontSet('newspaper', 'Newspaper', 'Lora', 'Libre Franklin', 'Courier Prime'),
  fontSet('minimal', 'Minimal', 'DM Serif Display', 'DM Sans', 'DM Mono'),
  fontSet('retro', 'Retro', 'Alfa Slab One', 'Chivo', 'Chivo Mono'),
  fontSet('techno', 'Techno', 'Exo 2', 'Exo 2', 'Share Tech Mono'),
  fontSet('ink', 'Ink', 'Cormorant Garamond', 'Cormorant', 'Courier Prime'),
  fontSet('mono-only', 'Mono Only', 'Martian Mono', 'Martian Mono', 'Martian Mono'),
  fontSet('wide', 'Wide', 'Barlow Condensed', 'Barlow', 'Roboto Mono'),
  fontSet('round', 'Round', 'Nunito', 'Nunito', 'Nunito Sans'),
  fontSet('display', 'Display', 'Bebas Neue', 'Oswald', 'Fira Code'),
  fontSet('classic', 'Classic', 'EB Garamond', 'Lato', 'Inconsolata'),
  fontSet('swiss', 'Swiss', 'Unbounded', 'Unbounded', 'Roboto Mono'),
  fontSet('handcraft', 'Handcraft', 'Abril Fatface', 'Cabin', 'Courier Prime'),
  fontSet('academic', 'Academic', 'Spectral', 'Merriweather Sans', 'IBM Plex Mono'),
  fontSet('condensed', 'Condensed', 'Anton', 'Barlow Condensed', 'Roboto Mono'),
  fontSet('geometric', 'Geometric', 'Raleway', 'Raleway', 'Courier Prime'),
];
