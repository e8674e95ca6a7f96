import {
  BRIDGE_INSTALL_SCRIPT_URL,
  BRIDGE_PACKAGE_BUCKET_URL,
  HOSTED_ORVEL_API_URL,
  ORVEL_API_URL,
} from '../../foundation/config.ts';

/** The web platform's name for the system the window runs on, lower-cased. */
export function platformName(): string {
  return navigator.platform.toLowerCase();
}

export function isLinuxPlatform(platform: string): boolean {
  return platform.includes('linux');
}

/** "darwin" contains "win", so the macOS test has to come before the Windows one. */
export function isMacPlatform(platform: string): boolean {
  return platform.includes('darwin') || platform.includes('mac');
}

/**
 * The token is pasted into a terminal as part of a command, so it has to be
 * one plain word: a token from the service that held spaces, quotes or shell
 * punctuation would run something else than the enrolment. The service's
 * tokens are URL-safe base64, which this admits.
 */
export function isPlainToken(token: unknown): token is string {
  return typeof token === 'string' && /^[A-Za-z0-9._~-]+$/.test(token);
}

/**
 * The command the install dialog shows. Only a build that talks to the
 * hosted service installs the daemon from the maker's website: any other
 * build issued the token from its own API, so the command enrols an
 * installed daemon against that API instead, the same on every platform.
 */
export function installCommand(
  token: string,
  platform: string,
  apiUrl: string = ORVEL_API_URL,
): string {
  const enrol = `orvel bridge enroll ${token}`;
  if (apiUrl !== HOSTED_ORVEL_API_URL) return `${enrol} --api ${apiUrl}`;
  if (isMacPlatform(platform)) return `brew install orvel-ai/tap/orvel-bridge && ${enrol}`;
  if (platform.includes('win')) {
    return `scoop bucket add orvel ${BRIDGE_PACKAGE_BUCKET_URL} && scoop install orvel-bridge && ${enrol}`;
  }
  return `curl -fsSL ${BRIDGE_INSTALL_SCRIPT_URL} | sh && ${enrol}`;
}
