// The texts the dialog derives from its state; pure, so each rule is tested
// on its own.

/** The parameter text's error, or undefined when it may be sent. */
export function paramsError(text: string): string | undefined {
  if (text.trim() === '') return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return 'invalid JSON';
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return 'params must be a JSON object';
  }
  return undefined;
}

/** Minutes without an hour field, then two-digit seconds: 75:00 after 75 minutes. */
export function formatElapsed(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(seconds % 60).padStart(2, '0')}`;
}

export interface RunSummary {
  readonly status: string;
  readonly exit_code?: number | null;
  readonly error?: string | null;
}

/** The outcome box's bold line. A null exit code counts as none. */
export function outcomeLine(summary: RunSummary): string {
  const exitCode = typeof summary.exit_code === 'number' ? summary.exit_code : undefined;
  let line = '✕ Failed';
  if (summary.status === 'finished' && exitCode === 0) line = '✓ Finished';
  else if (summary.status === 'cancelled') line = '✕ Cancelled';
  return exitCode === undefined ? line : `${line} · exit ${exitCode}`;
}

/** The outcome box's red line, when the summary carries a failure text. */
export function outcomeError(summary: RunSummary): string | undefined {
  return typeof summary.error === 'string' && summary.error !== '' ? summary.error : undefined;
}
