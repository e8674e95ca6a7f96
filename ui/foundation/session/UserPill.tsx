import { useState } from 'react';

import type { UserRecord } from '../service/records.ts';
import { useAuth } from './use-auth.ts';
import './session.css';

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** The first character of the display name, else of the e-mail, else "A". */
export function pillLetter(user: UserRecord | undefined): string {
  const source = nonEmptyText(user?.display_name) ?? nonEmptyText(user?.email) ?? 'A';
  // By code point, so that a name starting outside the basic plane stays whole.
  const [first = 'A'] = source;
  return first.toUpperCase();
}

export interface UserMenuProps {
  readonly email: string;
  readonly onSignOut: () => void;
}

export function UserMenu({ email, onSignOut }: UserMenuProps) {
  return (
    <div className="user-menu" data-testid="user-menu">
      <div className="user-menu-email" title={email}>
        {email}
      </div>
      <button
        type="button"
        className="user-menu-signout"
        onClick={onSignOut}
        data-testid="signout-btn"
      >
        Sign out
      </button>
    </div>
  );
}

/**
 * The top bar's account button and its menu. The menu opens and closes only
 * by the pill itself and by "Sign out"; clicks elsewhere leave it as it is.
 */
export function UserPill() {
  const { user, logout } = useAuth();
  const [open, setOpen] = useState(false);
  const email = nonEmptyText(user?.email) ?? '';

  function signOut() {
    setOpen(false);
    // The user is signed out locally whatever happens; a failure to tell the
    // service has nothing for the user to act on.
    logout().catch(() => undefined);
  }

  return (
    <div className="user-pill-anchor">
      <button
        type="button"
        className="user-pill"
        title={email}
        aria-label="Account menu"
        aria-expanded={open}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
        data-testid="user-pill"
      >
        {pillLetter(user)}
      </button>
      {open ? <UserMenu email={email} onSignOut={signOut} /> : null}
    </div>
  );
}
