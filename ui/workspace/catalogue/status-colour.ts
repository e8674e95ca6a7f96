const STATUS_COLOURS: Readonly<Record<string, string>> = {
  live: 'var(--moss)',
  draft: 'var(--mustard)',
  paused: 'var(--ink-3)',
};

/** The colour of an agent's status on its card and its detail header. */
export function statusColour(status: string): string {
  return Object.hasOwn(STATUS_COLOURS, status) ? (STATUS_COLOURS[status] ?? '') : 'var(--ink-3)';
}
