// The app's one door to its state-container library: views and stores import
// from here, so replacing the library touches one file.
import { create, type StateCreator, type StoreApi, type UseBoundStore } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export type Store<State> = UseBoundStore<StoreApi<State>>;
export type { StateCreator };

export function createStore<State>(initializer: StateCreator<State>): Store<State> {
  return create<State>()(initializer);
}

/**
 * A store whose data members are saved as `{state, version}` under `key` after
 * every change and read back once when the store is created. A stored record
 * of another version is passed over (the library logs it) and stays stored
 * until the next change replaces it.
 */
export function createPersistedStore<State>(
  key: string,
  version: number,
  initializer: StateCreator<State>,
): Store<State> {
  return create<State>()(
    persist(initializer, {
      name: key,
      version,
      storage: createJSONStorage(() => localStorage),
    }) as StateCreator<State>,
  );
}
