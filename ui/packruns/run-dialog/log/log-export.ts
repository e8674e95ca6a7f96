import type { LogModel } from './log-model.ts';

// The page's address of a downloaded blob is kept a while after the click:
// the web view reads it only once the user has chosen where to save.
const KEEP_DOWNLOAD_ADDRESS_MS = 60_000;

/** A file name made only of safe characters from the pack's and run's ids. */
export function logFileName(packName: string, runId: string): string {
  const safe = (text: string) => text.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[.-]+/, '');
  const name = [safe(packName), safe(runId)].filter((part) => part !== '').join('-');
  return `${name === '' ? 'run' : name}.log`;
}

/**
 * Puts the whole log on the clipboard from its chunks. Where the engine takes
 * a clipboard item made of a Blob, no copy of the log as one string is made
 * on the page's thread; elsewhere the Blob's text is read off the thread and
 * handed over as text.
 */
export async function copyLog(model: LogModel): Promise<void> {
  const blob = model.toBlob();
  if (typeof ClipboardItem === 'function' && typeof navigator.clipboard.write === 'function') {
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    return;
  }
  await navigator.clipboard.writeText(await blob.text());
}

/** Hands the whole log to the web view as a download; the host asks where to save it. */
export function downloadLog(model: LogModel, fileName: string): void {
  const address = URL.createObjectURL(model.toBlob());
  const anchor = document.createElement('a');
  anchor.href = address;
  anchor.download = fileName;
  anchor.style.display = 'none';
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(address), KEEP_DOWNLOAD_ADDRESS_MS);
}
