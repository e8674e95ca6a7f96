import { useId, useRef, useState } from 'react';
import type { FormEvent } from 'react';

import { HUB_BASE_URL } from '../config.ts';
import { openExternal } from '../host/host-bridge.ts';
import { loginRequest } from '../service/endpoints.ts';
import { signInErrorText } from './sign-in-error.ts';
import { useAuth } from './use-auth.ts';
import './session.css';

async function openForgotPasswordPage(): Promise<void> {
  try {
    await openExternal(`${HUB_BASE_URL}/forgot-password`);
  } catch {
    // The view has nowhere to report a missing browser; the page stays as it was.
  }
}

export function SignInView() {
  const { refresh } = useAuth();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  // The state flag reaches the page only at the next render; the ref stops a
  // second submission that arrives before it.
  const busyRef = useRef(false);
  const emailId = useId();
  const passwordId = useId();

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(undefined);
    try {
      // Addresses pasted with spaces around them are common; passwords may
      // legitimately begin or end with one, so they go exactly as typed.
      await loginRequest(email.trim(), password);
      await refresh();
      // Normally the gate has replaced this view by now. If the service
      // accepted the sign-in but still knows no user (its cookie was not
      // kept), the view starts over as a fresh one would.
      setEmail('');
      setPassword('');
    } catch (failure) {
      setError(signInErrorText(failure));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  return (
    <div className="signin-view session-screen" data-testid="signin-view">
      <form className="signin-form" aria-label="Sign in" onSubmit={(event) => void submit(event)}>
        <div className="signin-heading">
          <div className="signin-logo" aria-hidden="true">
            O
          </div>
          <h1 className="signin-title">Orvel AI · Sign in</h1>
        </div>
        <div className="signin-field">
          <label htmlFor={emailId}>Email</label>
          <input
            id={emailId}
            type="email"
            autoComplete="email"
            required
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            data-testid="signin-email"
          />
        </div>
        <div className="signin-field">
          <label htmlFor={passwordId}>Password</label>
          <input
            id={passwordId}
            type="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            data-testid="signin-password"
          />
        </div>
        {error === undefined ? null : (
          <div className="signin-error" role="alert" data-testid="signin-error">
            {error}
          </div>
        )}
        <button type="submit" className="signin-submit" disabled={busy} data-testid="signin-submit">
          {busy ? 'Signing in…' : 'Sign in'}
        </button>
        <button
          type="button"
          className="signin-forgot"
          onClick={() => void openForgotPasswordPage()}
          data-testid="signin-forgot"
        >
          Forgot password? Open website →
        </button>
      </form>
    </div>
  );
}
