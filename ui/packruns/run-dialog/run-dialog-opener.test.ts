import { describe, expect, it } from 'vitest';

import { announceSignOut } from '../../foundation/session/sign-out.ts';
import { openRunDialog, useRunDialogOpener } from './run-dialog-opener.ts';

describe('the window run dialog', () => {
  it('is closed by a sign-out, so the next user does not find it open', () => {
    openRunDialog({ pack: { id: 'p', slug: 'p', name: 'P' }, licenseId: 'l', existingRunId: 'r' });
    expect(useRunDialogOpener.getState().request?.existingRunId).toBe('r');
    announceSignOut();
    expect(useRunDialogOpener.getState().request).toBeUndefined();
  });
});
