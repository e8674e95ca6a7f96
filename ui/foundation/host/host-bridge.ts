import { installBridgeRuntime } from './bridge-runtime.ts';
import type {
  HostCommand,
  HostCommandArguments,
  HostCommandResult,
  ProgramOutput,
} from './host-commands.ts';

export { HostError, type HostErrorKind } from './host-error.ts';
export type {
  HostCommand,
  HostCommandArguments,
  HostCommandResult,
  HostCommands,
  NoArguments,
  ProgramOutput,
} from './host-commands.ts';

/**
 * The only way any view reaches the host. Each operation is one request over
 * the command bridge (two for an unsubscribe), with no retry, no time limit
 * and no caching: the caller decides what a failure means. Every failure is
 * a `HostError` carrying the host's text.
 */

const runtime = installBridgeRuntime(window);

/**
 * Calls a host command (or a granted operation) by name and yields its JSON
 * result. The names, arguments and results are those of `HostCommands`; the
 * reply is the host's own and is typed here once, not checked, so a view
 * never casts one.
 */
export function invokeHost<Command extends HostCommand>(
  command: Command,
  ...[args]: HostCommandArguments<Command>
): Promise<HostCommandResult<Command>> {
  return runtime.invoke(command, args ?? {}) as Promise<HostCommandResult<Command>>;
}

/**
 * Subscribes `handler` to the host event `event` from any source. Yields the
 * unsubscribe operation once the host has accepted; that operation stops
 * delivery in the page at once, then tells the host.
 */
export function listenHost<T>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => Promise<void>> {
  return runtime.listen(event, (delivered) => {
    handler(delivered.payload as T);
  });
}

/**
 * Opens an absolute address with the system's default handler (the browser,
 * for a web address). Completes when the host has handed it on; the host
 * refuses targets the permission set does not allow.
 */
export async function openExternal(target: string): Promise<void> {
  await invokeHost('shell.open', { target });
}

/**
 * Runs a program the permission set allows, waits for it to end, and yields
 * its exit code or signal and its output, line ends included.
 */
export async function runHostProgram(
  program: string,
  args: string | string[] = [],
): Promise<ProgramOutput> {
  const list = typeof args === 'string' ? [args] : args;
  return await invokeHost('shell.execute', { program, args: list });
}
