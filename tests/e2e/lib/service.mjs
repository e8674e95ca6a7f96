import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { buildDirectory } from './app.mjs';
import { startProcess, waitFor } from './processes.mjs';

// The address the UI build points its service client at.
export const API_URL = new URL(process.env.ORVEL_E2E_API_URL ?? 'http://127.0.0.1:8000');
export const serviceBinary = join(buildDirectory, 'service', 'orvel-service');

/**
 * The real local service with a data directory of its own, listening where
 * the UI build expects it unless told otherwise. `programsDirectory` holds
 * the orvel-service to run (the build's by default); `env` is its whole
 * environment when given.
 */
export async function startLocalService({
  dataDir = mkdtempSync(join(tmpdir(), 'orvel-e2e-service-')),
  listen = API_URL.host,
  programsDirectory,
  env = process.env,
} = {}) {
  const binary = programsDirectory ? join(programsDirectory, 'orvel-service') : serviceBinary;
  const service = startProcess(binary, ['--listen', listen, '--data-dir', dataDir], { env });
  const origin = `http://${listen}`;
  await waitFor(() => fetch(`${origin}/v1/users/me`).then(() => true), {
    what: `orvel-service on ${origin}\n${service.output()}`,
  });
  return {
    origin,
    dataDir,
    binary,
    env,
    output: service.output,
    stop: () => service.stop(),
    /** Creates a user as `make run` creates the demo user; yields its generated password. */
    addUser(email, name = 'E2E User') {
      const result = spawnSync(binary, ['--data-dir', dataDir, 'adduser', email, '--name', name], {
        encoding: 'utf8',
        env,
      });
      const password = /^Password: (.+)$/m.exec(result.stdout)?.[1];
      if (!password)
        throw new Error(`adduser printed no password:\n${result.stdout}${result.stderr}`);
      return password;
    },
  };
}

/** Signs in through the sign-in view and waits for the shell. */
export async function signIn(app, email, password) {
  await app.waitForSelector('[data-testid="signin-view"]');
  await (await app.session.find('[data-testid="signin-email"]')).type(email);
  await (await app.session.find('[data-testid="signin-password"]')).type(password);
  await (await app.session.find('[data-testid="signin-submit"]')).click();
  await app.waitForSelector('[data-testid="app-shell"]');
}

/** The service's API as a signed-in user, outside the window: a function from a path to its JSON answer. */
export async function apiSession(service, email, password) {
  const login = await fetch(`${service.origin}/auth/jwt/login`, {
    method: 'POST',
    body: new URLSearchParams({ username: email, password }),
  });
  assert.equal(login.status, 204);
  const cookie = login.headers.get('set-cookie').split(';')[0];
  return async (path, init = {}) => {
    const response = await fetch(`${service.origin}${path}`, {
      ...init,
      headers: { cookie, 'content-type': 'application/json' },
    });
    assert.ok(response.ok, `${path}: ${response.status}`);
    return response.json();
  };
}
