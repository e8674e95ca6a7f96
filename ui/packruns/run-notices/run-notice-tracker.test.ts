import { afterEach, describe, expect, it } from 'vitest';

import type { DesktopNotice } from '../../foundation/settings/desktop-notices.ts';
import { showDesktopNotice } from '../../foundation/settings/desktop-notices.ts';
import { useSettingsStore } from '../../foundation/settings/settings-store.ts';
import { installFakeHost, type FakeHost } from '../../testing/fake-host-bridge.ts';
import type { RunSummary } from '../run-dialog/run-text.ts';
import { RunNoticeTracker, type FollowedRun } from './run-notice-tracker.ts';

const PACK = { id: 'pack-echo', slug: 'echo', name: 'Echo Pack' };

function run(runId: string): FollowedRun {
  return { runId, pack: PACK, licenseId: 'lic-1' };
}

/** A tracker over a service whose runs the test sets, a window whose focus it sets, and a notice log. */
function fixture() {
  const records = new Map<string, RunSummary | Error | undefined>();
  const notices: DesktopNotice[] = [];
  const reads: string[] = [];
  const window = { focused: false };
  const tracker = new RunNoticeTracker({
    readRun: async (runId) => {
      reads.push(runId);
      const record = records.get(runId);
      if (record instanceof Error) throw record;
      return record;
    },
    notify: async (notice) => {
      notices.push(notice);
    },
    hasFocus: () => window.focused,
  });
  return { tracker, records, notices, reads, window };
}

describe('run notices from the open dialog', () => {
  it('announces a started run that ends while the window is in the background, once', () => {
    const { tracker, notices } = fixture();
    tracker.started(run('r1'));
    tracker.attachDialog('r1');
    tracker.reportEnd('r1', { status: 'finished', exit_code: 0 });
    tracker.reportEnd('r1', { status: 'finished', exit_code: 0 });
    expect(notices).toEqual([
      { title: 'Echo Pack', body: '✓ Finished · exit 0', target: 'run:r1' },
    ]);
    expect(tracker.isFollowing('r1')).toBe(false);
  });

  it.each([
    { summary: { status: 'failed', exit_code: 2 }, body: '✕ Failed · exit 2' },
    { summary: { status: 'cancelled', exit_code: null }, body: '✕ Cancelled' },
    { summary: { status: 'error', error: 'bridge lost' }, body: '✕ Failed' },
    { summary: { status: 'finished', exit_code: 3 }, body: '✕ Failed · exit 3' },
  ])('says the outcome as the dialog does: $body', ({ summary, body }) => {
    const { tracker, notices } = fixture();
    tracker.started(run('r1'));
    tracker.reportEnd('r1', summary);
    expect(notices.map((notice) => notice.body)).toEqual([body]);
  });

  it('stays quiet when the window has the focus, yet still opens the run from an older notice', () => {
    const { tracker, notices, window } = fixture();
    window.focused = true;
    tracker.started(run('r1'));
    tracker.reportEnd('r1', { status: 'finished', exit_code: 0 });
    expect(notices).toEqual([]);
    expect(tracker.requestFor('run:r1')).toEqual({
      pack: PACK,
      licenseId: 'lic-1',
      existingRunId: 'r1',
    });
  });

  it('ignores a status that is not an end, and runs it never followed', () => {
    const { tracker, notices } = fixture();
    tracker.started(run('r1'));
    tracker.reportEnd('r1', { status: 'running' });
    tracker.reportEnd('elsewhere', { status: 'failed', exit_code: 1 });
    expect(notices).toEqual([]);
    expect(tracker.isFollowing('r1')).toBe(true);
  });

  // Opening a finished run from history must not announce an end the user
  // is looking at and that happened long ago.
  it('does not announce a run that was already over when it was opened', async () => {
    const { tracker, records, notices } = fixture();
    records.set('old', { status: 'finished', exit_code: 0 });
    tracker.opened(run('old'));
    tracker.attachDialog('old');
    tracker.reportEnd('old', { status: 'finished', exit_code: 0 });
    tracker.opened(run('older'));
    records.set('older', { status: 'failed', exit_code: 1 });
    await tracker.poll();
    expect(notices).toEqual([]);
    expect(tracker.isFollowing('old')).toBe(false);
    expect(tracker.isFollowing('older')).toBe(false);
  });

  it('announces an opened run once its record showed it in progress', async () => {
    const { tracker, records, notices, reads } = fixture();
    records.set('r2', { status: 'running' });
    tracker.opened(run('r2'));
    tracker.attachDialog('r2');
    expect(reads).toEqual([]);
    await tracker.poll();
    // Seen in progress; from now on the open dialog reports on it.
    await tracker.poll();
    expect(reads).toEqual(['r2']);
    tracker.reportEnd('r2', { status: 'failed', exit_code: 2 });
    expect(notices).toEqual([{ title: 'Echo Pack', body: '✕ Failed · exit 2', target: 'run:r2' }]);
  });
});

describe('run notices for hidden runs', () => {
  it('reads a run only once its dialog is hidden, and announces the end it finds', async () => {
    const { tracker, records, notices, reads } = fixture();
    tracker.started(run('r1'));
    const detach = tracker.attachDialog('r1');
    records.set('r1', { status: 'running' });
    await tracker.poll();
    expect(reads).toEqual([]);

    detach();
    await tracker.poll();
    expect(reads).toEqual(['r1']);
    expect(notices).toEqual([]);

    records.set('r1', { status: 'cancelled', exit_code: 130 });
    await tracker.poll();
    expect(notices).toEqual([
      { title: 'Echo Pack', body: '✕ Cancelled · exit 130', target: 'run:r1' },
    ]);
    await tracker.poll();
    expect(reads).toEqual(['r1', 'r1']);
  });

  it('keeps a run through a failed read and drops one the service no longer knows', async () => {
    const { tracker, records, notices } = fixture();
    tracker.started(run('away'));
    tracker.started(run('gone'));
    records.set('away', new Error('Cannot reach the Orvel service'));
    records.set('gone', undefined);
    await tracker.poll();
    expect(tracker.isFollowing('away')).toBe(true);
    expect(tracker.isFollowing('gone')).toBe(false);

    records.set('away', { status: 'finished', exit_code: 0 });
    await tracker.poll();
    expect(notices.map((notice) => notice.target)).toEqual(['run:away']);
  });

  it('reads a run once at a time, however often the timer fires', async () => {
    const notices: DesktopNotice[] = [];
    let answer: (summary: RunSummary) => void = () => undefined;
    const reads: string[] = [];
    const slow = new RunNoticeTracker({
      readRun: (runId) => {
        reads.push(runId);
        return new Promise((resolve) => {
          answer = resolve;
        });
      },
      notify: async (notice) => {
        notices.push(notice);
      },
      hasFocus: () => false,
    });
    slow.started(run('r1'));
    const first = slow.poll();
    void slow.poll();
    expect(reads).toEqual(['r1']);
    answer({ status: 'finished', exit_code: 0 });
    await first;
    expect(notices).toHaveLength(1);
    expect(slow.isFollowing('r1')).toBe(false);
  });
});

describe('run notices and the settings switch', () => {
  let host: FakeHost | undefined;
  afterEach(() => {
    host?.restore();
    useSettingsStore.getState().setDesktopNotices(true);
  });

  it.each([
    { enabled: true, calls: 1 },
    { enabled: false, calls: 0 },
  ])('asks the host only while the switch is on ($enabled)', async ({ enabled, calls }) => {
    host = installFakeHost({ commands: { show_desktop_notice: () => ({ id: 7 }) } });
    useSettingsStore.getState().setDesktopNotices(enabled);
    const shown: Promise<boolean>[] = [];
    const tracker = new RunNoticeTracker({
      readRun: async () => undefined,
      notify: (notice) => {
        const showing = showDesktopNotice(notice);
        shown.push(showing);
        return showing;
      },
      hasFocus: () => false,
    });
    tracker.started(run('r1'));
    tracker.reportEnd('r1', { status: 'finished', exit_code: 0 });
    expect(await Promise.all(shown)).toEqual([enabled]);
    expect(host.calls.filter((call) => call.command === 'show_desktop_notice')).toHaveLength(calls);
    if (calls > 0) {
      expect(host.calls.at(-1)?.args).toEqual({
        title: 'Echo Pack',
        body: '✓ Finished · exit 0',
        target: 'run:r1',
      });
    }
  });
});
