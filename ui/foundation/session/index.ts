// Who is signed in, and the views that depend on it.
export { AuthProvider } from './AuthProvider.tsx';
export { SessionGate } from './SessionGate.tsx';
export { SignInView } from './SignInView.tsx';
export { UserMenu, UserPill } from './UserPill.tsx';
export { useAuth } from './use-auth.ts';
export type { AuthValue } from './use-auth.ts';
