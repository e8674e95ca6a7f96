import { describe, expect, it } from 'vitest';

import {
  BRIDGE_INSTALL_SCRIPT_URL,
  BRIDGE_PACKAGE_BUCKET_URL,
  HOSTED_ORVEL_API_URL,
} from '../../foundation/config.ts';
import { installCommand, isMacPlatform, isPlainToken } from './install-command.ts';

describe('install command for a build on the hosted service', () => {
  it.each([
    { platform: 'macintel', start: 'brew install orvel-ai/tap/orvel-bridge && ' },
    // "darwin" contains "win": it must still take the macOS branch.
    { platform: 'darwin', start: 'brew install orvel-ai/tap/orvel-bridge && ' },
    {
      platform: 'win32',
      start: `scoop bucket add orvel ${BRIDGE_PACKAGE_BUCKET_URL} && scoop install orvel-bridge && `,
    },
    { platform: 'linux x86_64', start: `curl -fsSL ${BRIDGE_INSTALL_SCRIPT_URL} | sh && ` },
    { platform: '', start: `curl -fsSL ${BRIDGE_INSTALL_SCRIPT_URL} | sh && ` },
  ])('$platform', ({ platform, start }) => {
    expect(installCommand('tok-1', platform, HOSTED_ORVEL_API_URL)).toBe(
      `${start}orvel bridge enroll tok-1`,
    );
  });
});

// Regression: a build talking to the local service showed the hosted
// install, which enrols against the hosted service, which never issued
// the token.
describe('install command for a build on any other service', () => {
  it.each(['macintel', 'win32', 'linux x86_64'])('%s only enrols, against that API', (platform) => {
    expect(installCommand('tok-1', platform, 'http://127.0.0.1:8000')).toBe(
      'orvel bridge enroll tok-1 --api http://127.0.0.1:8000',
    );
  });
});

describe('platform and token checks', () => {
  it.each([
    { platform: 'macintel', mac: true },
    { platform: 'darwin', mac: true },
    { platform: 'win32', mac: false },
    { platform: 'linux x86_64', mac: false },
  ])('$platform is macOS: $mac', ({ platform, mac }) => {
    expect(isMacPlatform(platform)).toBe(mac);
  });

  it.each([
    { token: 'Zx-9_a.b~c', plain: true },
    { token: '', plain: false },
    { token: 'tok; rm -rf ~', plain: false },
    { token: 'tok$(id)', plain: false },
    { token: "tok'quote", plain: false },
    { token: 'tok\nnext', plain: false },
    { token: undefined, plain: false },
    { token: 42, plain: false },
  ])('token $token is one plain word: $plain', ({ token, plain }) => {
    expect(isPlainToken(token)).toBe(plain);
  });
});
