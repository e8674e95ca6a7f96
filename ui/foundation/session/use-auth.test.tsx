import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AuthProvider } from './AuthProvider.tsx';
import { empty, fakeService, json, unreachable } from '../../testing/fake-service.ts';
import { useAuth } from './use-auth.ts';
import type { AuthValue } from './use-auth.ts';
import { ServiceUnreachableError } from '../service/index.ts';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function renderWithProbe() {
  const seen: AuthValue[] = [];
  function Probe() {
    const value = useAuth();
    seen.push(value);
    return (
      <div data-testid="probe">{value.loading ? 'loading' : (value.user?.email ?? 'none')}</div>
    );
  }
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  return seen;
}

describe('useAuth', () => {
  it('fails outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Lonely() {
      useAuth();
      return null;
    }
    expect(() => render(<Lonely />)).toThrow('useAuth must be used inside <AuthProvider>');
  });

  it('keeps its actions for the life of the provider', async () => {
    fakeService({
      'GET /v1/users/me': [json({ email: 'a@b.c' })],
      'POST /auth/jwt/logout': [empty(204)],
    });
    const seen = renderWithProbe();
    expect(await screen.findByText('a@b.c')).toBeInTheDocument();
    await act(() => seen.at(-1)?.logout());
    expect(screen.getByTestId('probe')).toHaveTextContent('none');
    const first = seen[0];
    expect(seen.every((value) => value.refresh === first?.refresh)).toBe(true);
    expect(seen.every((value) => value.logout === first?.logout)).toBe(true);
  });

  it('passes a sign-out failure on after signing out locally', async () => {
    fakeService({
      'GET /v1/users/me': [json({ email: 'a@b.c' })],
      'POST /auth/jwt/logout': [unreachable],
    });
    const seen = renderWithProbe();
    expect(await screen.findByText('a@b.c')).toBeInTheDocument();
    let failure: unknown;
    await act(async () => {
      failure = await seen
        .at(-1)
        ?.logout()
        .catch((caught: unknown) => caught);
    });
    expect(failure).toBeInstanceOf(ServiceUnreachableError);
    expect(screen.getByTestId('probe')).toHaveTextContent('none');
  });

  it('never fails a refresh and marks loading while it runs', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    fakeService({ 'GET /v1/users/me': [json({ email: 'a@b.c' }), unreachable] });
    const seen = renderWithProbe();
    expect(await screen.findByText('a@b.c')).toBeInTheDocument();
    let refreshing: Promise<void> | undefined;
    act(() => {
      refreshing = seen.at(-1)?.refresh();
    });
    expect(screen.getByTestId('probe')).toHaveTextContent('loading');
    await act(async () => {
      await expect(refreshing).resolves.toBeUndefined();
    });
    expect(screen.getByTestId('probe')).toHaveTextContent('none');
  });
});
