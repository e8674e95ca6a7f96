import type { SessionId } from './terminal-session.ts';

/**
 * Sends a session's calls of one kind one at a time, each carrying what was
 * queued while the one before it was on its way (`merge` folds the queue into
 * one value). The host runs calls side by side, so two sent together could
 * take effect in either order: typed keys would reach the shell scrambled, an
 * older size could win over the newer one. What was queued for a session that
 * is no longer the current one is dropped rather than sent to the next.
 */
export class OneCallAtATime<T> {
  private readonly send: (sessionId: SessionId, value: T) => Promise<unknown>;
  private readonly merge: (queued: T, next: T) => T;
  private readonly currentSession: () => SessionId | null;
  private queued: { sessionId: SessionId; value: T } | null = null;
  private sending = false;

  constructor(
    send: (sessionId: SessionId, value: T) => Promise<unknown>,
    merge: (queued: T, next: T) => T,
    currentSession: () => SessionId | null,
  ) {
    this.send = send;
    this.merge = merge;
    this.currentSession = currentSession;
  }

  push(sessionId: SessionId, value: T): void {
    this.queued =
      this.queued?.sessionId === sessionId
        ? { sessionId, value: this.merge(this.queued.value, value) }
        : { sessionId, value };
    if (!this.sending) void this.drain();
  }

  private async drain(): Promise<void> {
    this.sending = true;
    try {
      while (this.queued !== null) {
        const { sessionId, value } = this.queued;
        this.queued = null;
        if (sessionId !== this.currentSession()) continue;
        // A failed call changes nothing the user sees; the next one still goes.
        await this.send(sessionId, value).catch(() => undefined);
      }
    } finally {
      this.sending = false;
    }
  }
}
