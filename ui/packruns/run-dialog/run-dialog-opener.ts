import type { PackSummary } from '../../foundation/service/index.ts';
import { whenSignedOut } from '../../foundation/session/sign-out.ts';
import { createStore } from '../../foundation/state/store.ts';

/** A run to start once more: the parameters it ran with and the bridge it ran on. */
export interface RunRepeat {
  readonly params: Readonly<Record<string, unknown>> | null;
  readonly bridgeId: string;
}

/** What the one run-pack dialog of the window shows: a new run of a pack, or a run that exists. */
export interface RunDialogRequest {
  readonly pack: PackSummary;
  readonly licenseId: string;
  /** Attaches to this run instead of offering to start one. */
  readonly existingRunId?: string;
  /**
   * Starts the pack again as this earlier run: at once on the same bridge
   * when it is online, otherwise from the configure step with the
   * parameters filled in. Ignored with `existingRunId`.
   */
  readonly repeat?: RunRepeat;
}

interface RunDialogOpenerState {
  /** The dialog on screen; a new request replaces it, since only one dialog is ever shown. */
  readonly request: RunDialogRequest | undefined;
  /** Counts the open requests, so that asking for the same run again mounts a fresh dialog. */
  readonly serial: number;
  /** Counts the runs this window started or saw end, so that views showing runs read them again at once. */
  readonly runActivity: number;
}

export const useRunDialogOpener = createStore<RunDialogOpenerState>(() => ({
  request: undefined,
  serial: 0,
  runActivity: 0,
}));

export function openRunDialog(request: RunDialogRequest): void {
  useRunDialogOpener.setState((state) => ({ request, serial: state.serial + 1 }));
}

export function closeRunDialog(): void {
  useRunDialogOpener.setState({ request: undefined });
}

// A run's dialog belongs to the user who opened it: without this, the next
// user to sign in on this window would find it open again.
whenSignedOut(closeRunDialog);

/** Says that this window started a run or saw one end. */
export function noteRunActivity(): void {
  useRunDialogOpener.setState((state) => ({ runActivity: state.runActivity + 1 }));
}
