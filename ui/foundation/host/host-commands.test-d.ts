// Checked by the type check (`npm run typecheck`), not run: each
// `@ts-expect-error` fails the check if the call it marks ever compiles, so a
// command map that stopped refusing wrong calls would be caught.
import { expectTypeOf } from 'vitest';

import { invokeHost, type ProgramOutput } from './host-bridge.ts';

export function callsTheMapRefuses(): void {
  // @ts-expect-error A name the map does not hold is no command.
  void invokeHost('load_packs');
  // @ts-expect-error A command that takes arguments cannot be called without them.
  void invokeHost('shell.open');
  // @ts-expect-error Each argument has the type the host decodes.
  void invokeHost('shell.open', { target: 1 });
  // @ts-expect-error A required argument cannot be left out.
  void invokeHost('shell.execute', { program: 'hostname' });
}

export function resultsTheMapGives(): void {
  expectTypeOf(invokeHost('shell.execute', { program: 'hostname', args: [] })).toEqualTypeOf<
    Promise<ProgramOutput>
  >();
  expectTypeOf(invokeHost('shell.open', { target: 'https://orvel.ai' })).toEqualTypeOf<
    Promise<null>
  >();
}
