/**
 * The text a view shows for a failure: an error's own message. A thrown value
 * that is not an `Error` (a rejected string, a plain object) has no message,
 * so it is shown as `otherwise` when the caller has a fixed text for that
 * case, and as the value's text form when it has not.
 */
export function errorText(failure: unknown, otherwise?: string): string {
  if (failure instanceof Error) return failure.message;
  return otherwise ?? String(failure);
}
