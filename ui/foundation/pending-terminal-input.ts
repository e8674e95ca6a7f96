// A text that one view asks the Terminal view to type in for the user. Views
// of different areas may not import each other, so the asking view leaves
// the text here and navigates to the Terminal view, which types it into the
// shell that runs there, or into a new one once it has started.

let pendingInput: string | undefined;

/** Leaves `text` for the Terminal view's shell to type in, replacing any earlier text. */
export function typeInNextTerminal(text: string): void {
  pendingInput = text;
}

/** The text left for the terminal, once: a second call yields nothing. */
export function takePendingTerminalInput(): string | undefined {
  const text = pendingInput;
  pendingInput = undefined;
  return text;
}
