import { errorText } from '../../foundation/error-text.ts';
import { createStore } from '../../foundation/state/store.ts';
import type { InstallResult, LocalPackRecord } from './records.ts';
import { SAMPLE_PACKS } from './sample-data.ts';

export interface PacksState {
  packs: readonly LocalPackRecord[];
  loading: boolean;
  error: string | null;
  fetchPacks(): Promise<void>;
  installFromUrl(url: string): Promise<InstallResult>;
  installFromFile(path: string): Promise<InstallResult>;
  uninstall(packId: string): Promise<void>;
}

// Installing is not wired to the host in this build: both install operations
// report the same success and leave the catalogue as it is.
const MOCK_INSTALL_RESULT: InstallResult = { success: true, pack_id: 'mock-pack' };

/** The packs installed on this machine and their agents; memory only, sample data at every start. */
export const usePacksStore = createStore<PacksState>((set) => ({
  packs: SAMPLE_PACKS,
  loading: false,
  error: null,
  async fetchPacks() {
    set({ loading: true, error: null });
    try {
      set({ packs: loadInstalledPacks(), loading: false });
    } catch (failure) {
      set({ error: errorText(failure), loading: false });
    }
  },
  async installFromUrl() {
    return MOCK_INSTALL_RESULT;
  },
  async installFromFile() {
    return MOCK_INSTALL_RESULT;
  },
  async uninstall(packId) {
    set((state) => ({ packs: state.packs.filter((pack) => pack.id !== packId) }));
  },
}));

function loadInstalledPacks(): readonly LocalPackRecord[] {
  return SAMPLE_PACKS;
}
