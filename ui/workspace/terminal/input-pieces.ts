/**
 * The most UTF-16 units of input one `pty_write` carries. Even as JSON with
 * every unit escaped, a piece stays well under the host's limit for the
 * call's arguments, and a few of them fit in the terminal's input queue.
 */
export const INPUT_PIECE_UNITS = 64 * 1024;

/** The start of the host's text for a write that found earlier input still unread. */
export const INPUT_FULL_TEXT = "the terminal's input is full";

/**
 * Cuts the first piece off a text, never between the two halves of a
 * character outside the Basic Multilingual Plane: each piece becomes UTF-8
 * on its own, and half a pair would become a replacement character.
 */
export function firstInputPiece(
  text: string,
  units = INPUT_PIECE_UNITS,
): readonly [piece: string, rest: string | null] {
  if (text.length <= units) return [text, null];
  let end = units;
  const last = text.charCodeAt(end - 1);
  if (end > 1 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return [text.slice(0, end), text.slice(end)];
}

/** Whether the host refused a write only because earlier input was still unread. */
export function inputWasFull(error: unknown): boolean {
  return error instanceof Error && error.message.startsWith(INPUT_FULL_TEXT);
}
