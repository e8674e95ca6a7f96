/** Seconds with one decimal ("150.0s"); "—" while the run has no duration yet. */
export function formatDuration(durationMs: number | null): string {
  return durationMs === null ? '—' : `${(durationMs / 1000).toFixed(1)}s`;
}

/** Whole numbers with the digit grouping of the user's locale. */
export function formatCount(value: number): string {
  return value.toLocaleString();
}

export function runStatusColour(status: string): string {
  if (status === 'completed') return 'var(--moss)';
  if (status === 'failed') return '#c0392b';
  return 'var(--mustard)';
}

/** "overview-" and the label in lower case, each run of white space one hyphen. */
export function overviewValueTestId(label: string): string {
  return `overview-${label.toLowerCase().replace(/\s+/g, '-')}`;
}
