// A text that one view asks the Terminal view to type in for the user. Views
// of different areas may not import each other, so the asking view leaves
// the text here and navigates to the Terminal view, which takes it once its
// session has started.

let pendingInput: string | undefined;

/** Leaves `text` for the next terminal session to type in, replacing any earlier text. */
export function typeInNextTerminal(text: string): void {
  pendingInput = text;
}

/** The text left for the terminal, once: a second call yields nothing. */
export function takePendingTerminalInput(): string | undefined {
  const text = pendingInput;
  pendingInput = undefined;
  return text;
}
