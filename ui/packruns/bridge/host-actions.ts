import { BRIDGE_ONBOARDING_URL } from '../../foundation/config.ts';
import { openExternal, runHostProgram } from '../../foundation/host/host-bridge.ts';
import { typeInNextTerminal } from '../../foundation/pending-terminal-input.ts';
import { isLinuxPlatform, isMacPlatform } from './install-command.ts';

/** The name the section matches bridges by when this machine's own is unknown. */
export const FALLBACK_HOSTNAME = 'this-machine';

/**
 * This machine's host name as the `hostname` program prints it. A program
 * that ends in failure counts as one that could not be run; the section
 * turns every failure into the fallback name.
 */
export async function lookUpHostname(): Promise<string> {
  const output = await runHostProgram('hostname');
  if (output.code !== 0) throw new Error(`hostname ended with ${output.code ?? output.signal}`);
  return output.stdout;
}

/**
 * The user is about to paste the install command. On Linux the app's own
 * Terminal view opens with the command typed in but not run, so the user
 * still reads it and presses Enter; `showTerminalView` navigates there. On
 * macOS the Terminal application is opened for them; elsewhere there is no
 * single terminal to name, so the onboarding page explains where to paste
 * it. Failures only reach the console: the dialog still shows the command to
 * copy.
 */
export async function openTerminal(
  platform: string,
  command: string,
  showTerminalView: () => void,
): Promise<void> {
  if (isLinuxPlatform(platform)) {
    typeInNextTerminal(command);
    showTerminalView();
    return;
  }
  try {
    if (!isMacPlatform(platform)) {
      await openExternal(BRIDGE_ONBOARDING_URL);
      return;
    }
    const output = await runHostProgram('open', ['-a', 'Terminal']);
    if (output.code !== 0) throw new Error(`open ended with ${output.code ?? output.signal}`);
  } catch (error) {
    console.warn('open terminal failed:', error);
  }
}
