import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { getCurrentUser, logoutRequest } from '../service/endpoints.ts';
import type { UserRecord } from '../service/records.ts';
import { announceSignOut } from './sign-out.ts';
import { AuthContext } from './use-auth.ts';
import type { AuthValue } from './use-auth.ts';

/**
 * Holds who is signed in, as the service knows it from its session cookie.
 * The UI keeps no credentials of its own: the answer is asked for at start and
 * after each sign-in, and dropped at sign-out.
 */
export function AuthProvider({ children }: { readonly children: ReactNode }) {
  const [user, setUser] = useState<UserRecord | undefined>(undefined);
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      setUser(await getCurrentUser());
    } catch (error) {
      // An unreachable service and a session it cannot read both leave the
      // user at the sign-in view; the console keeps the cause.
      console.warn('auth refresh failed:', error);
      setUser(undefined);
    } finally {
      setLoading(false);
    }
  }, []);

  const logout = useCallback(async () => {
    try {
      await logoutRequest();
    } finally {
      // Signed out locally even when the service could not be told, so that a
      // stopped service never keeps someone in.
      setUser(undefined);
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // Whatever ends with the sign-in hears of it once the views that were shown
  // to the user have gone, whether the user signed out or was found signed out.
  const wasSignedIn = useRef(false);
  useEffect(() => {
    const signedIn = user !== undefined;
    if (wasSignedIn.current && !signedIn) announceSignOut();
    wasSignedIn.current = signedIn;
  }, [user]);

  const value = useMemo<AuthValue>(
    () => ({ user, loading, refresh, logout }),
    [user, loading, refresh, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
