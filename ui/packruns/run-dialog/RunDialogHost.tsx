import { ViewErrorBoundary } from '../../foundation/shell/ViewErrorBoundary.tsx';
import { RunPackDialog } from './RunPackDialog.tsx';
import { closeRunDialog, useRunDialogOpener } from './run-dialog-opener.ts';

/**
 * The window's one run-pack dialog, opened from any view, the top bar or a
 * notification through `openRunDialog`. Living above the routes, it stays
 * when the view that opened it is left behind.
 */
export function RunDialogHost() {
  const request = useRunDialogOpener((state) => state.request);
  const serial = useRunDialogOpener((state) => state.serial);
  if (request === undefined) return null;
  return (
    <ViewErrorBoundary key={serial} onClose={closeRunDialog}>
      <RunPackDialog
        pack={request.pack}
        licenseId={request.licenseId}
        existingRunId={request.existingRunId}
        repeat={request.repeat}
        onClose={closeRunDialog}
      />
    </ViewErrorBoundary>
  );
}
