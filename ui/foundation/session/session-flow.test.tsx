import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { UiRoot } from '../../UiRoot.tsx';
import { API_BASE_URL, HUB_BASE_URL } from '../config.ts';
import { openExternal } from '../host/host-bridge.ts';
import { empty, fakeService, heldReply, json, unreachable } from '../../testing/fake-service.ts';
import type { RouteAnswer } from '../../testing/fake-service.ts';

// The plan panel listens for notice clicks through the same module; here no host ever answers.
vi.mock('../host/host-bridge.ts', () => ({
  openExternal: vi.fn(async () => undefined),
  listenHost: vi.fn(async () => async () => undefined),
}));

const ada = { id: 'u1', email: 'ada@example.com', display_name: 'ada' };
const ME = 'GET /v1/users/me';
const LOGIN = 'POST /auth/jwt/login';
const LOGOUT = 'POST /auth/jwt/logout';

function startApp(path = '/') {
  window.history.replaceState(null, '', path);
  return render(<UiRoot />);
}

async function signIn(email: string, password: string) {
  const user = userEvent.setup();
  await user.type(await screen.findByTestId('signin-email'), email);
  await user.type(screen.getByTestId('signin-password'), password);
  await user.click(screen.getByTestId('signin-submit'));
  return user;
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.mocked(openExternal).mockReset();
});

describe('start-up', () => {
  it('shows "Loading…", then the shell on the current path, never the sign-in view', async () => {
    const me = heldReply();
    fakeService({ [ME]: [me.answer] });
    startApp('/packs');
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');
    expect(screen.queryByTestId('app-shell')).not.toBeInTheDocument();
    expect(screen.queryByTestId('signin-view')).not.toBeInTheDocument();
    await act(async () => me.release(new Response(JSON.stringify(ada))));
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
    expect(screen.getByTestId('nav-packs')).toHaveAttribute('aria-current', 'page');
    expect(window.location.pathname).toBe('/packs');
  });

  it('signs in with the user found at /v1/me after a 404', async () => {
    fakeService({ [ME]: [empty(404, 'Not Found')], 'GET /v1/me': [json(ada)] });
    startApp();
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
  });

  it.each<{ name: string; answer: RouteAnswer; warns: boolean }>([
    { name: 'no one signed in', answer: empty(401, 'Unauthorized'), warns: false },
    { name: 'the service unreachable', answer: unreachable, warns: true },
    { name: 'a service error', answer: json({ detail: 'boom' }, 500), warns: true },
  ])('shows the sign-in view with $name', async ({ answer, warns }) => {
    fakeService({ [ME]: [answer] });
    startApp();
    expect(await screen.findByTestId('signin-view')).toBeInTheDocument();
    expect(screen.queryByTestId('app-shell')).not.toBeInTheDocument();
    if (warns) expect(console.warn).toHaveBeenCalledWith('auth refresh failed:', expect.any(Error));
    else expect(console.warn).not.toHaveBeenCalled();
  });
});

describe('signing in', () => {
  it('sends the e-mail trimmed and the password as typed, then shows the shell', async () => {
    const service = fakeService({ [ME]: [empty(401), json(ada)], [LOGIN]: [empty(204)] });
    startApp('/runs');
    await signIn('  ada@example.com ', ' pass word ');
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
    expect(service.requests.find((r) => r.path === '/auth/jwt/login')?.body).toBe(
      'username=ada%40example.com&password=+pass+word+',
    );
    expect(window.location.pathname).toBe('/runs');
  });

  it.each<{ name: string; answer: RouteAnswer | (() => never); message: string }>([
    {
      name: '401',
      answer: json({ detail: 'LOGIN_BAD_CREDENTIALS' }, 401),
      message: 'Incorrect email or password.',
    },
    {
      name: '400',
      answer: json({ detail: 'LOGIN_BAD_CREDENTIALS' }, 400),
      message: 'Incorrect email or password.',
    },
    {
      name: '429 from the sign-in throttle',
      answer: json({ detail: 'Too many failed sign-in attempts. Try again in 30 seconds.' }, 429),
      message: 'Too many failed sign-in attempts. Try again in 30 seconds.',
    },
    {
      name: '500 with a text detail',
      answer: json({ detail: 'Database is locked' }, 500),
      message: 'Database is locked',
    },
    { name: '500 with nothing to say', answer: empty(500, ''), message: 'Request failed' },
    {
      name: '503 with a status text',
      answer: empty(503, 'Service Unavailable'),
      message: 'Service Unavailable',
    },
    {
      name: 'an unreachable service',
      answer: unreachable,
      message: `Cannot reach the Orvel service at ${API_BASE_URL}. Is orvel-service running?`,
    },
    {
      name: 'a failure that is not an error',
      answer: () => {
        throw 'connection dropped';
      },
      message: 'Sign-in failed.',
    },
  ])('shows the failure for $name and keeps the fields', async ({ answer, message }) => {
    fakeService({ [ME]: [empty(401)], [LOGIN]: [answer] });
    startApp();
    await signIn('ada@example.com', 'wrong');
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByTestId('signin-error')).toHaveTextContent(message);
    expect(screen.getByTestId('signin-email')).toHaveValue('ada@example.com');
    expect(screen.getByTestId('signin-password')).toHaveValue('wrong');
    expect(screen.getByTestId('signin-submit')).toBeEnabled();
  });

  it('is busy while the sign-in is under way and ignores a second submission', async () => {
    const login = heldReply();
    const service = fakeService({ [ME]: [empty(401), json(ada)], [LOGIN]: [login.answer] });
    startApp();
    const user = await signIn('ada@example.com', 'secret');
    const button = screen.getByTestId('signin-submit');
    expect(button).toHaveTextContent('Signing in…');
    expect(button).toBeDisabled();
    await user.type(screen.getByTestId('signin-password'), '{Enter}');
    // A submission that bypasses the disabled button must be ignored too.
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in' }));
    expect(service.count(LOGIN)).toBe(1);
    await act(async () => login.release(new Response(null, { status: 204 })));
    expect(await screen.findByTestId('app-shell')).toBeInTheDocument();
    expect(service.count(LOGIN)).toBe(1);
  });

  it('clears the last error when a new attempt starts', async () => {
    const second = heldReply();
    fakeService({ [ME]: [empty(401)], [LOGIN]: [empty(401), second.answer] });
    startApp();
    const user = await signIn('ada@example.com', 'wrong');
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    await user.click(screen.getByTestId('signin-submit'));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await act(async () => second.release(new Response('', { status: 401 })));
  });

  it('comes back empty and silent when the sign-in left no session', async () => {
    // Regression: when the user lookup answered before the loading state was
    // drawn, the sign-in view was never replaced and kept the typed password.
    fakeService({ [ME]: [empty(401)], [LOGIN]: [empty(204)] });
    startApp();
    await signIn('ada@example.com', 'secret');
    await waitFor(() => expect(screen.getByTestId('signin-email')).toHaveValue(''));
    expect(screen.getByTestId('signin-password')).toHaveValue('');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('lets the form checks stop an empty or malformed submission', async () => {
    const service = fakeService({ [ME]: [empty(401)], [LOGIN]: [empty(204)] });
    startApp();
    const user = userEvent.setup();
    await user.click(await screen.findByTestId('signin-submit'));
    await user.type(screen.getByTestId('signin-email'), 'not-an-address');
    await user.type(screen.getByTestId('signin-password'), 'secret{Enter}');
    expect(service.count(LOGIN)).toBe(0);
  });

  it('opens the website for a forgotten password and stays put when that fails', async () => {
    vi.mocked(openExternal).mockRejectedValue(new Error('no browser'));
    fakeService({ [ME]: [empty(401)] });
    startApp();
    const user = userEvent.setup();
    await user.click(
      await screen.findByRole('button', { name: 'Forgot password? Open website →' }),
    );
    expect(openExternal).toHaveBeenCalledWith(`${HUB_BASE_URL}/forgot-password`);
    expect(screen.getByTestId('signin-view')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});

describe('user pill and menu', () => {
  it.each([
    { user: ada, letter: 'A', tooltip: 'ada@example.com' },
    {
      user: { email: 'zed@example.com', display_name: '' },
      letter: 'Z',
      tooltip: 'zed@example.com',
    },
    { user: { email: 'éva@example.com' }, letter: 'É', tooltip: 'éva@example.com' },
    { user: { display_name: '😀 smile' }, letter: '😀', tooltip: '' },
    { user: { id: 'u9' }, letter: 'A', tooltip: '' },
  ])('shows $letter for $user', async ({ user, letter, tooltip }) => {
    fakeService({ [ME]: [json(user)] });
    startApp();
    const pill = await screen.findByTestId('user-pill');
    expect(pill).toHaveTextContent(letter);
    expect(pill).toHaveAttribute('title', tooltip);
  });

  it('opens and closes only by the pill', async () => {
    fakeService({ [ME]: [json(ada)] });
    startApp();
    const user = userEvent.setup();
    await user.click(await screen.findByTestId('user-pill'));
    const menu = screen.getByTestId('user-menu');
    expect(within(menu).getByText('ada@example.com')).toBeInTheDocument();
    await user.click(screen.getByTestId('content-area'));
    await user.click(screen.getByTestId('top-bar-box'));
    expect(screen.getByTestId('user-menu')).toBeInTheDocument();
    await user.click(screen.getByTestId('user-pill'));
    expect(screen.queryByTestId('user-menu')).not.toBeInTheDocument();
  });

  it.each<{ name: string; answer: RouteAnswer }>([
    { name: 'signed out', answer: empty(204) },
    { name: 'already signed out (401)', answer: empty(401) },
    { name: 'a service error', answer: json({ detail: 'nope' }, 500) },
    { name: 'the service stopped', answer: unreachable },
  ])('"Sign out" returns to the sign-in view: $name', async ({ answer }) => {
    const service = fakeService({ [ME]: [json(ada)], [LOGOUT]: [answer] });
    startApp('/settings');
    const user = userEvent.setup();
    await user.click(await screen.findByTestId('user-pill'));
    await user.click(screen.getByTestId('signout-btn'));
    expect(await screen.findByTestId('signin-view')).toBeInTheDocument();
    expect(screen.queryByTestId('user-menu')).not.toBeInTheDocument();
    expect(service.count(LOGOUT)).toBe(1);
    expect(window.location.pathname).toBe('/settings');
  });
});
