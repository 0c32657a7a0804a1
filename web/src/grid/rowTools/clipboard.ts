// Writes text to the web view's clipboard for the grid's copy actions.
// Invariant: a missing clipboard is a failure with a readable message, never a TypeError.
export async function writeClipboardText(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error('the clipboard is not available');
  await navigator.clipboard.writeText(text);
}

/** For copies that fail silently (the context menu's items). */
export function copyQuietly(text: string): void {
  writeClipboardText(text).catch(() => {});
}
