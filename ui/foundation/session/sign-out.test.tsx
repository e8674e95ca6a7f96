import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { empty, fakeService, json } from '../../testing/fake-service.ts';
import { AuthProvider } from './AuthProvider.tsx';
import { SessionGate } from './SessionGate.tsx';
import { announceSignOut, whenSignedOut } from './sign-out.ts';
import { useAuth } from './use-auth.ts';

const ada = { id: 'u1', email: 'ada@example.com', display_name: 'ada' };
const ME = 'GET /v1/users/me';
const LOGOUT = 'POST /auth/jwt/logout';

let events: string[];
let stopListening: () => void;

/** A view shown to the signed-in user, which says when it goes. */
function SignedInView() {
  const { logout } = useAuth();
  useEffect(() => () => void events.push('view gone'), []);
  return (
    <button type="button" data-testid="sign-out" onClick={() => logout().catch(() => undefined)}>
      Sign out
    </button>
  );
}

function renderApp() {
  render(
    <AuthProvider>
      <SessionGate>
        <SignedInView />
      </SessionGate>
    </AuthProvider>,
  );
}

beforeEach(() => {
  events = [];
  stopListening = whenSignedOut(() => events.push('signed out'));
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  stopListening();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the sign-out announcement', () => {
  it.each([
    { name: 'the service answers', answer: empty(204) },
    { name: 'the service fails', answer: json({ detail: 'nope' }, 500) },
  ])('comes once, after the signed-in views have gone, when $name', async ({ answer }) => {
    fakeService({ [ME]: [json(ada)], [LOGOUT]: [answer] });
    renderApp();
    const signOut = await screen.findByTestId('sign-out');
    act(() => signOut.click());
    expect(await screen.findByTestId('signin-view')).toBeInTheDocument();
    expect(events).toEqual(['view gone', 'signed out']);
  });

  it('does not come when the app starts with no one signed in', async () => {
    fakeService({ [ME]: [empty(401, 'Unauthorized')] });
    renderApp();
    expect(await screen.findByTestId('signin-view')).toBeInTheDocument();
    expect(events).toEqual([]);
  });

  it('reaches every listener when one of them fails', () => {
    const stopFailing = whenSignedOut(() => {
      throw new Error('listener broke');
    });
    const stopLast = whenSignedOut(() => events.push('last listener'));
    announceSignOut();
    stopFailing();
    stopLast();
    announceSignOut();
    expect(events).toEqual(['signed out', 'last listener', 'signed out']);
    expect(console.warn).toHaveBeenCalledWith('a sign-out listener failed:', expect.any(Error));
  });
});
