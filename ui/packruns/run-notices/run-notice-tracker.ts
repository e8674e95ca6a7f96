import type { DesktopNotice } from '../../foundation/settings/desktop-notices.ts';
import type { PackSummary } from '../../foundation/service/index.ts';
import type { RunDialogRequest } from '../run-dialog/run-dialog-opener.ts';
import { outcomeLine, type RunSummary } from '../run-dialog/run-text.ts';
import { isTerminalStatus } from '../run-status.ts';

/** A run notice's target is this prefix and the run's id. */
export const RUN_NOTICE_PREFIX = 'run:';

/** How often runs that no dialog shows are read again to learn whether they ended. */
export const RUN_NOTICE_POLL_MS = 10_000;

/** Runs that ended are kept this many at a time, so that clicking an older notice still opens its run. */
const ENDED_KEPT = 50;

/** A run this window started or opened, with what reopening its dialog needs. */
export interface FollowedRun {
  readonly runId: string;
  readonly pack: PackSummary;
  readonly licenseId: string;
}

export interface RunNoticeDependencies {
  /** The run's record; undefined when the service no longer knows the run. */
  readRun(runId: string): Promise<RunSummary | undefined>;
  /** Shows a desktop notice, unless the user turned them off. */
  notify(notice: DesktopNotice): Promise<unknown>;
  /** Whether the window has the keyboard focus, so the user is looking at it. */
  hasFocus(): boolean;
}

// "checking": opened from elsewhere, and not yet seen in progress; a run that
// was already over when it was opened is no news. "live": seen in progress.
type Phase = 'checking' | 'live';

interface Tracked extends FollowedRun {
  phase: Phase;
  /** Open dialogs showing the run; they report its end, so it is not read meanwhile. */
  dialogs: number;
  reading: boolean;
}

/**
 * Follows the runs this window started or opened until each ends, and
 * announces an end on the desktop when the window does not have the focus.
 * An open dialog reports the end itself; a hidden run (its dialog closed, the
 * run going on) is read again on a slow timer. Each run is announced at most
 * once.
 */
export class RunNoticeTracker {
  private readonly runs = new Map<string, Tracked>();
  private readonly ended = new Map<string, FollowedRun>();

  constructor(private readonly dependencies: RunNoticeDependencies) {}

  /** A run this window has just started: it is in progress from the start. */
  started(run: FollowedRun): void {
    const tracked = this.runs.get(run.runId);
    if (tracked !== undefined) tracked.phase = 'live';
    else this.runs.set(run.runId, { ...run, phase: 'live', dialogs: 0, reading: false });
  }

  /**
   * A run opened in this window: it counts once its record, read at the
   * timer's next turn, shows it in progress. The dialog's own first reading
   * cannot tell: it shows a stored run's output and its end at once.
   */
  opened(run: FollowedRun): void {
    if (this.runs.has(run.runId)) return;
    this.runs.set(run.runId, { ...run, phase: 'checking', dialogs: 0, reading: false });
  }

  /** A dialog shows the run until the returned function is called. */
  attachDialog(runId: string): () => void {
    const tracked = this.runs.get(runId);
    if (tracked === undefined) return () => undefined;
    tracked.dialogs += 1;
    let attached = true;
    return () => {
      if (!attached) return;
      attached = false;
      tracked.dialogs -= 1;
    };
  }

  /** A dialog saw the run end. */
  reportEnd(runId: string, summary: RunSummary): void {
    const tracked = this.runs.get(runId);
    if (tracked === undefined || !isTerminalStatus(summary.status)) return;
    this.runs.delete(runId);
    if (tracked.phase === 'live') this.announce(tracked, summary);
  }

  /** Reads every followed run that no dialog reports on. */
  async poll(): Promise<void> {
    const due = [...this.runs.values()].filter(
      (tracked) => tracked.phase === 'checking' || tracked.dialogs === 0,
    );
    await Promise.all(due.map((tracked) => this.read(tracked.runId)));
  }

  /** The dialog request a clicked notice's target stands for, while the run is known here. */
  requestFor(target: string): RunDialogRequest | undefined {
    if (!target.startsWith(RUN_NOTICE_PREFIX)) return undefined;
    const runId = target.slice(RUN_NOTICE_PREFIX.length);
    const run = this.ended.get(runId) ?? this.runs.get(runId);
    if (run === undefined) return undefined;
    return { pack: run.pack, licenseId: run.licenseId, existingRunId: runId };
  }

  /** Whether the run is followed and not yet over: for tests and the timer. */
  isFollowing(runId: string): boolean {
    return this.runs.has(runId);
  }

  /** Forgets every run, at sign-out. */
  clear(): void {
    this.runs.clear();
    this.ended.clear();
  }

  private async read(runId: string): Promise<void> {
    const tracked = this.runs.get(runId);
    if (tracked === undefined || tracked.reading) return;
    tracked.reading = true;
    let summary: RunSummary | undefined;
    try {
      summary = await this.dependencies.readRun(runId);
    } catch {
      // The service is away for now; the next turn of the timer asks again.
      return;
    } finally {
      tracked.reading = false;
    }
    if (this.runs.get(runId) !== tracked) return;
    if (summary === undefined) {
      this.runs.delete(runId);
    } else if (!isTerminalStatus(summary.status)) {
      tracked.phase = 'live';
    } else {
      this.reportEnd(runId, summary);
    }
  }

  private announce(run: FollowedRun, summary: RunSummary): void {
    this.ended.delete(run.runId);
    this.ended.set(run.runId, { runId: run.runId, pack: run.pack, licenseId: run.licenseId });
    for (const old of this.ended.keys()) {
      if (this.ended.size <= ENDED_KEPT) break;
      this.ended.delete(old);
    }
    if (this.dependencies.hasFocus()) return;
    void this.dependencies.notify({
      title: run.pack.name || run.pack.id,
      body: outcomeLine(summary),
      target: `${RUN_NOTICE_PREFIX}${run.runId}`,
    });
  }
}
