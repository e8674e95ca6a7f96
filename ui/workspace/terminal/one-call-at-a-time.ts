import type { SessionId } from './pty-commands.ts';

/** How a queue sends values too large for one call, and which refusals it tries again. */
export interface SendingRules<T> {
  /**
   * Cuts the part to send now off a value, and what remains for the calls
   * after it (`null` when nothing does).
   */
  split?: (value: T) => readonly [piece: T, rest: T | null];
  /**
   * Whether a refused call is worth sending again as it is, after `retryDelayMs`:
   * the host could not take it yet, and will once it has caught up.
   */
  retry?: (error: unknown) => boolean;
  retryDelayMs?: number;
}

function pause(milliseconds: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

/**
 * Sends a session's calls of one kind one at a time, each carrying what was
 * queued while the one before it was on its way (`merge` folds the queue into
 * one value). The host runs calls side by side, so two sent together could
 * take effect in either order: typed keys would reach the shell scrambled, an
 * older size could win over the newer one. A value too large for one call is
 * sent in pieces, in order, before anything queued after it. What was queued
 * for a session that is no longer the current one is dropped rather than sent
 * to the next.
 */
export class OneCallAtATime<T> {
  private readonly send: (sessionId: SessionId, value: T) => Promise<unknown>;
  private readonly merge: (queued: T, next: T) => T;
  private readonly currentSession: () => SessionId | null;
  private readonly rules: SendingRules<T>;
  private queued: { sessionId: SessionId; value: T } | null = null;
  private sending = false;

  constructor(
    send: (sessionId: SessionId, value: T) => Promise<unknown>,
    merge: (queued: T, next: T) => T,
    currentSession: () => SessionId | null,
    rules: SendingRules<T> = {},
  ) {
    this.send = send;
    this.merge = merge;
    this.currentSession = currentSession;
    this.rules = rules;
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
        const [piece, rest] = this.rules.split?.(value) ?? [value, null];
        const sent = await this.sendOnce(sessionId, piece);
        const remaining = sent ? rest : rest === null ? piece : this.merge(piece, rest);
        if (remaining !== null) this.putBack(sessionId, remaining);
      }
    } finally {
      this.sending = false;
    }
  }

  /**
   * False when the host could not take the piece yet and it must go again. A
   * failed call otherwise changes nothing the user sees; the next one still goes.
   */
  private async sendOnce(sessionId: SessionId, piece: T): Promise<boolean> {
    try {
      await this.send(sessionId, piece);
      return true;
    } catch (error) {
      if (this.rules.retry?.(error) !== true) return true;
      await pause(this.rules.retryDelayMs ?? 0);
      return false;
    }
  }

  /** What is left of a value goes before anything queued since, in order. */
  private putBack(sessionId: SessionId, remaining: T): void {
    this.queued =
      this.queued?.sessionId === sessionId
        ? { sessionId, value: this.merge(remaining, this.queued.value) }
        : this.queued === null
          ? { sessionId, value: remaining }
          : this.queued;
  }
}
