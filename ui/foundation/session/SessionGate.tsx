import type { ReactNode } from 'react';

import { LoadingFallback } from '../shell/LoadingFallback.tsx';
import { SignInView } from './SignInView.tsx';
import { useAuth } from './use-auth.ts';
import './session.css';

/**
 * Shows its children (the application shell) only to a signed-in user. It
 * never touches the path, so signing in lands on the view that was current.
 */
export function SessionGate({ children }: { readonly children: ReactNode }) {
  const { user, loading } = useAuth();
  if (loading) {
    return (
      <div className="session-screen">
        <LoadingFallback />
      </div>
    );
  }
  if (user !== undefined) return children;
  return <SignInView />;
}
