/** The outcome of a program the host ran to its end. */
export interface ProgramOutput {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

/** The arguments of a command that takes none. */
export type NoArguments = Record<never, never>;

/**
 * The host commands the page calls, by name: the arguments each takes and
 * the JSON it answers with. `invokeHost` accepts only these names and yields
 * these results, so no call site casts a reply.
 *
 * The operations `host-bridge.ts` itself calls are declared here. Any other
 * module declares the commands it calls beside its calls, by merging into
 * this interface:
 *
 *   declare module '../../foundation/host/host-commands.ts' {
 *     interface HostCommands {
 *       vault_list: { args: NoArguments; result: KeyRecord[] };
 *     }
 *   }
 *
 * so this layer names no feature's commands or records. Inside such a block
 * this module's own names, `NoArguments` among them, are in scope without an
 * import. Each entry must say what the host's handler for that name decodes
 * and answers: the page takes the host's reply on trust, as it comes from
 * the app's own process.
 */
export interface HostCommands {
  /** Answers once the system's handler has been launched. */
  'shell.open': { args: { target: string }; result: null };
  /** Answers when the program has ended. */
  'shell.execute': { args: { program: string; args: string[] }; result: ProgramOutput };
}

/** A host command's name. */
export type HostCommand = keyof HostCommands;

/**
 * What follows the command's name in a call: its arguments, which may be
 * left out for a command that takes none.
 */
export type HostCommandArguments<Command extends HostCommand> = [
  keyof HostCommands[Command]['args'],
] extends [never]
  ? [args?: HostCommands[Command]['args']]
  : [args: HostCommands[Command]['args']];

/** What the host answers a command with. */
export type HostCommandResult<Command extends HostCommand> = HostCommands[Command]['result'];
