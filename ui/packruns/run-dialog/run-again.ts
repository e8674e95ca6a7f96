import type { PackRunRecord, PackSummary } from '../../foundation/service/index.ts';
import { openRunDialog, type RunDialogRequest } from './run-dialog-opener.ts';

/**
 * The dialog request that starts `run`'s pack again with the parameters and
 * on the bridge the service recorded for it. A run record that names no
 * bridge still opens the dialog, which then asks for one.
 */
export function runAgainRequest(pack: PackSummary, run: PackRunRecord): RunDialogRequest {
  const params = run.params;
  return {
    pack,
    licenseId: run.license_id,
    repeat: {
      params:
        typeof params === 'object' && params !== null && !Array.isArray(params) ? params : null,
      bridgeId: typeof run.bridge_instance_id === 'string' ? run.bridge_instance_id : '',
    },
  };
}

/** Opens the window's dialog on a new run of `run`'s pack, as `runAgainRequest` describes. */
export function runAgain(pack: PackSummary, run: PackRunRecord): void {
  openRunDialog(runAgainRequest(pack, run));
}
