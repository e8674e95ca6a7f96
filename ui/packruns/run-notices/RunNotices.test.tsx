import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost, type FakeHost } from '../../testing/fake-host-bridge.ts';
import { fakeService, json } from '../../testing/fake-service.ts';
import { closeRunDialog, useRunDialogOpener } from '../run-dialog/run-dialog-opener.ts';
import { RunNotices } from './RunNotices.tsx';
import { runNotices } from './run-notices.ts';

const PACK = { id: 'pack-echo', slug: 'echo', name: 'Echo Pack' };

let host: FakeHost | undefined;
afterEach(() => {
  host?.restore();
  closeRunDialog();
  vi.unstubAllGlobals();
});

async function mounted() {
  host = installFakeHost({ commands: { show_desktop_notice: () => ({ id: 1 }) } });
  const view = render(<RunNotices />);
  await vi.waitFor(() => expect(host?.subscriptions()).toEqual(['desktop-notice:clicked']));
  return view;
}

describe('a clicked run notice', () => {
  it('opens the dialog of the run this window followed', async () => {
    await mounted();
    runNotices.started({ runId: 'r1', pack: PACK, licenseId: 'lic-1' });
    runNotices.reportEnd('r1', { status: 'finished', exit_code: 0 });
    host?.emit('desktop-notice:clicked', { target: 'run:r1' });
    await vi.waitFor(() =>
      expect(useRunDialogOpener.getState().request).toEqual({
        pack: PACK,
        licenseId: 'lic-1',
        existingRunId: 'r1',
      }),
    );
  });

  // After a reload the window no longer knows the run, but the notice is
  // still on the desktop: the service describes the run instead.
  it('opens a run this page never saw from the service’s record', async () => {
    fakeService({
      'GET /v1/pack-runs/r9': [
        json({
          id: 'r9',
          pack_id: 'pack-9',
          license_id: 'lic-9',
          pack_name: 'Nine',
          status: 'failed',
        }),
      ],
    });
    await mounted();
    host?.emit('desktop-notice:clicked', { target: 'run:r9' });
    await vi.waitFor(() =>
      expect(useRunDialogOpener.getState().request).toEqual({
        pack: { id: 'pack-9', slug: 'pack-9', name: 'Nine' },
        licenseId: 'lic-9',
        existingRunId: 'r9',
      }),
    );
  });

  it('leaves the budget’s notices and other payloads alone, and stops listening when unmounted', async () => {
    const view = await mounted();
    host?.emit('desktop-notice:clicked', { target: 'settings:budget' });
    host?.emit('desktop-notice:clicked', { target: 7 });
    host?.emit('desktop-notice:clicked', null);
    await Promise.resolve();
    expect(useRunDialogOpener.getState().request).toBeUndefined();
    view.unmount();
    await vi.waitFor(() => expect(host?.subscriptions()).toEqual([]));
  });
});
