// The real local service and a real bridge daemon from the build, for tests
// of the UI's client code against what it really talks to. Node only.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const buildDirectory = resolve(__dirname, '..', '..', process.env.ORVEL_BUILD_DIR ?? 'build');
const serviceBinary = join(buildDirectory, 'service', 'orvel-service');
const bridgeBinary = join(buildDirectory, 'bridge', 'orvel');

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address !== null ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

async function until<T>(probe: () => Promise<T | undefined>, what: string): Promise<T> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    const value = await probe().catch(() => undefined);
    if (value !== undefined) return value;
    await new Promise((resolveWait) => setTimeout(resolveWait, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise<void>((resolveExit) => child.once('exit', () => resolveExit()));
  child.kill('SIGTERM');
  return exited;
}

export interface LocalStack {
  readonly origin: string;
  /** The signed-in user's session cookie, as the web view's cookie jar holds it. */
  readonly cookie: string;
  readonly bridgeId: string;
  /** Starts a run of a pack the user holds on the stack's bridge; yields its id. */
  readonly startRun: (packId: string, params: unknown) => Promise<string>;
  readonly stop: () => Promise<void>;
}

/** A service with one user holding `packs`, signed in, and one enrolled bridge, online. */
export async function startLocalStack(packs: readonly string[]): Promise<LocalStack> {
  const directory = mkdtempSync(join(tmpdir(), 'orvel-ui-stack-'));
  const dataDir = join(directory, 'service');
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const admin = (...args: string[]) => {
    const result = spawnSync(serviceBinary, ['--data-dir', dataDir, ...args], { encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`orvel-service ${args[0]}: ${result.stderr}`);
    return result.stdout;
  };
  const service = spawn(serviceBinary, ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir], {
    stdio: 'ignore',
  });
  const children: ChildProcess[] = [service];
  const stopAll = async () => {
    for (const child of children.reverse()) await stop(child);
    rmSync(directory, { recursive: true, force: true });
  };
  try {
    await until(() => fetch(`${origin}/v1/users/me`).then(() => true), 'the service');
    const password = /^Password: (.+)$/m.exec(admin('adduser', 'ui@example.org'))?.[1] ?? '';
    for (const pack of packs) admin('grant', 'ui@example.org', pack);

    const login = await fetch(`${origin}/auth/jwt/login`, {
      method: 'POST',
      body: new URLSearchParams({ username: 'ui@example.org', password }),
    });
    const cookie = (login.headers.get('set-cookie') ?? '').split(';')[0] ?? '';
    const api = async <Reply>(path: string, init: RequestInit = {}): Promise<Reply> => {
      const headers = new Headers(init.headers);
      headers.set('Cookie', cookie);
      const response = await fetch(`${origin}${path}`, { ...init, headers });
      if (!response.ok) throw new Error(`${path} returned ${response.status}`);
      return (await response.json()) as Reply;
    };

    const bridgeEnvironment = {
      ...process.env,
      XDG_CONFIG_HOME: join(directory, 'bridge-config'),
      PATH: `${join(buildDirectory, 'bridge')}:${process.env.PATH ?? ''}`,
    };
    const token = admin('enroll-token', 'ui@example.org').trim();
    spawnSync(bridgeBinary, ['bridge', 'enroll', token, '--api', origin], {
      env: bridgeEnvironment,
    });
    children.push(
      spawn(bridgeBinary, ['bridge', 'start'], { env: bridgeEnvironment, stdio: 'ignore' }),
    );
    const bridgeId = await until(async () => {
      const bridges = await api<{ id: string; status: string }[]>('/v1/bridges');
      return bridges.find((bridge) => bridge.status === 'online')?.id;
    }, 'the bridge to come online');
    const licences = await api<{ id: string; pack: { id: string } }[]>('/v1/licenses');

    const startRun = async (packId: string, params: unknown) => {
      const licence = licences.find((entry) => entry.pack.id === packId);
      const reply = await api<{ run_id: string }>(`/v1/packs/${packId}/run`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ license_id: licence?.id, bridge_instance_id: bridgeId, params }),
      });
      return reply.run_id;
    };
    return { origin, cookie, bridgeId, startRun, stop: stopAll };
  } catch (error) {
    await stopAll();
    throw error;
  }
}
