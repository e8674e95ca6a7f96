// What belongs to the signed-in user and lives outside React's tree, such as
// the terminal's shell that outlives its view, ends when that user signs out.
// Such work registers here; the session provider announces each sign-out.

const listeners = new Set<() => void>();

/**
 * Calls `listener` each time the signed-in user signs out or is found signed
 * out; the returned function stops the calls.
 */
export function whenSignedOut(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Tells every listener that no one is signed in any more. A listener that
 * fails keeps none of the others from running.
 */
export function announceSignOut(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.warn('a sign-out listener failed:', error);
    }
  }
}
