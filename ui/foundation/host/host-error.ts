/** Why the host answered a call with an error instead of a result. */
export type HostErrorKind = 'failed' | 'not-found' | 'invalid-arguments' | 'not-allowed';

const KINDS: readonly HostErrorKind[] = ['failed', 'not-found', 'invalid-arguments', 'not-allowed'];

/**
 * A call that the host refused or that failed. Its `message` is the host's
 * error text exactly ("Command pty_spawn not found"), and so is its text form,
 * so a view can show either `error.message` or `String(error)`.
 */
export class HostError extends Error {
  readonly kind: HostErrorKind;

  constructor(kind: HostErrorKind, message: string) {
    super(message);
    this.name = 'HostError';
    this.kind = kind;
  }

  override toString(): string {
    return this.message;
  }
}

/** Reads the host's error reply (`{kind, message}`); anything else is a plain failure. */
export function hostErrorFromReply(text: string): HostError {
  try {
    const reply: unknown = JSON.parse(text);
    if (typeof reply === 'object' && reply !== null && 'message' in reply && 'kind' in reply) {
      const { kind, message } = reply;
      if (typeof message === 'string' && KINDS.includes(kind as HostErrorKind)) {
        return new HostError(kind as HostErrorKind, message);
      }
    }
  } catch {
    // Not JSON: fall through to the plain failure below.
  }
  return new HostError('failed', text === '' ? 'the host failed without saying why' : text);
}
