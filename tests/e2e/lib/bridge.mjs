import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { buildDirectory } from './app.mjs';
import { startProcess, waitFor } from './processes.mjs';
import { serviceBinary } from './service.mjs';

export const bridgeBinary = join(buildDirectory, 'bridge', 'orvel');
export const DEMO_PACKS = ['demo-hello', 'demo-fail', 'demo-long', 'demo-flood', 'demo-echo'];

function runService(service, args) {
  const binary = service.binary ?? serviceBinary;
  const result = spawnSync(binary, ['--data-dir', service.dataDir, ...args], {
    encoding: 'utf8',
    env: service.env ?? process.env,
  });
  if (result.status !== 0) {
    throw new Error(`orvel-service ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  }
  return result.stdout;
}

/** Gives the user a licence for each pack, as the maker's store would. */
export function grantPacks(service, email, packs = DEMO_PACKS) {
  for (const pack of packs) runService(service, ['grant', email, pack]);
}

/**
 * A bridge daemon of its own (credentials in a folder of its own), run as
 * `orvel bridge` runs from a terminal. The demo pack program sits beside it
 * in the build; PATH leads there until the daemon looks beside itself.
 * `programsDirectory` holds the `orvel` to run instead of the build's, and
 * `path` replaces the PATH it runs with.
 */
export function bridgeCommand(
  configHome = mkdtempSync(join(tmpdir(), 'orvel-e2e-bridge-')),
  { programsDirectory, path } = {},
) {
  const binary = programsDirectory ? join(programsDirectory, 'orvel') : bridgeBinary;
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: configHome,
    PATH: path ?? `${join(buildDirectory, 'bridge')}:${process.env.PATH}`,
    ORVEL_KILL_GRACE_MS: '1000',
  };
  return {
    configHome,
    env,
    run(args) {
      return spawnSync(binary, args, { encoding: 'utf8', env });
    },
    enroll(token, api) {
      const result = this.run(['bridge', 'enroll', token, '--api', api]);
      if (result.status !== 0) throw new Error(`enroll failed:\n${result.stdout}${result.stderr}`);
      return result.stdout;
    },
    /** Starts the daemon and waits until it says it is connected. */
    async start() {
      const daemon = startProcess(binary, ['bridge', 'start'], { env });
      await waitFor(() => this.run(['bridge', 'status']).stdout.includes('Connected.'), {
        what: `the bridge to connect\n${daemon.output()}`,
      });
      return daemon;
    },
  };
}

/**
 * Enrols a new bridge for the user with a token from the service, and starts
 * it; `options` are bridgeCommand's.
 */
export async function startEnrolledBridge(service, email, options = {}) {
  const bridge = bridgeCommand(undefined, options);
  bridge.enroll(runService(service, ['enroll-token', email]).trim(), service.origin);
  const daemon = await bridge.start();
  return { ...bridge, daemon };
}
