// Build-time settings. Each is fixed when the UI is built (Vite replaces the
// `import.meta.env` reads with literals), so nothing here can be changed while
// the app runs. A build that points a setting at another address must also let
// that address through the host's content security policy; the hub page's
// origin is let through by the build itself (see `build-setting.ts`).

import { buildSetting, DEFAULT_HUB_URL } from './build-setting.ts';

declare global {
  interface ImportMetaEnv {
    readonly VITE_API_BASE_URL?: string;
    readonly VITE_HUB_BASE_URL?: string;
    readonly VITE_HUB_URL?: string;
    readonly VITE_ORVEL_API_URL?: string;
  }
}

/** Base URL of the Orvel service: every service request and the run stream. */
export const API_BASE_URL = buildSetting(
  import.meta.env.VITE_API_BASE_URL,
  'http://127.0.0.1:8000',
);

/** The maker's website; pages under it open in the system's browser. */
export const HUB_BASE_URL = buildSetting(import.meta.env.VITE_HUB_BASE_URL, 'https://orvel.ai');

/** The marketplace hub page shown inside the marketplace view. */
export const HUB_URL = buildSetting(import.meta.env.VITE_HUB_URL, DEFAULT_HUB_URL);

/** Base URL of the bridge API client. */
export const ORVEL_API_URL = buildSetting(
  import.meta.env.VITE_ORVEL_API_URL,
  'http://127.0.0.1:8000',
);

/**
 * The maker's hosted service API. Only a build whose `ORVEL_API_URL` is this
 * address enrols bridges with the hosted service, so only such a build may
 * tell the user to fetch the daemon from the maker's website; any other build
 * names its own API in the enrol command, because the hosted service never
 * issued that build's tokens. Fixed: no environment variable changes it.
 */
export const HOSTED_ORVEL_API_URL = 'https://api.orvel.ai';

/**
 * Fixed addresses on the maker's website for the hosted bridge install. They
 * belong to the hosted service, not to a build's settings, so (like
 * `HOSTED_ORVEL_API_URL`) no environment variable changes them; in particular
 * they do not follow `HUB_BASE_URL`.
 */
const MAKER_WEBSITE_URL = 'https://orvel.ai';

/** The shell script that installs the bridge daemon on Linux and other Unix systems. */
export const BRIDGE_INSTALL_SCRIPT_URL = `${MAKER_WEBSITE_URL}/bridge/install.sh`;

/** The package bucket repository from which Windows installs the bridge daemon. */
export const BRIDGE_PACKAGE_BUCKET_URL = 'https://github.com/orvel-ai/scoop-orvel';

/** The page that walks a user through installing and starting the bridge daemon. */
export const BRIDGE_ONBOARDING_URL = `${MAKER_WEBSITE_URL}/docs/bridge-onboarding`;
