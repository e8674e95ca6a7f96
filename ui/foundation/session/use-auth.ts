import { createContext, useContext } from 'react';

import type { UserRecord } from '../service/records.ts';

export interface AuthValue {
  /** The signed-in user; undefined at first and whenever no one is signed in. */
  readonly user: UserRecord | undefined;
  /** True while the service is being asked who is signed in. */
  readonly loading: boolean;
  /** Asks the service again; never fails. */
  readonly refresh: () => Promise<void>;
  /** Signs out; the user is gone locally whatever the service answers. */
  readonly logout: () => Promise<void>;
}

export const AuthContext = createContext<AuthValue | null>(null);

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (value === null) throw new Error('useAuth must be used inside <AuthProvider>');
  return value;
}
