// The terminal widget's own parse rate, without a page: its headless build
// in Node parses the same bytes, in the pieces the host sends, with the
// options the app's terminal view uses. The end-to-end figure is read against
// this one, since no transport can make the widget faster than it parses.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const PIECE_BYTES = 128 * 1024;
const WINDOW_BYTES = 4 * 1024 * 1024;

/** Seconds the headless widget takes to parse `path`, from the first write to the last callback. */
export async function headlessParseSeconds(repositoryRoot, path, { cols, rows }) {
  const require = createRequire(join(repositoryRoot, 'ui', 'package.json'));
  const { Terminal } = require('@xterm/headless');
  const terminal = new Terminal({
    cols,
    rows,
    convertEol: true,
    allowProposedApi: true,
  });
  const bytes = new Uint8Array(readFileSync(path));
  const start = performance.now();
  // The widget discards what waits beyond its own buffer's limit, so at most
  // a few mebibytes are queued at once, as the host's window keeps it in the app.
  for (let offset = 0; offset < bytes.length; offset += WINDOW_BYTES) {
    await new Promise((resolve) => {
      const end = Math.min(bytes.length, offset + WINDOW_BYTES);
      for (let piece = offset; piece < end; piece += PIECE_BYTES) {
        const last = piece + PIECE_BYTES >= end;
        terminal.write(
          bytes.subarray(piece, Math.min(end, piece + PIECE_BYTES)),
          last ? resolve : undefined,
        );
      }
    });
  }
  const seconds = (performance.now() - start) / 1000;
  terminal.dispose();
  return seconds;
}
