// The console's keys outside its editor: Escape stops the running query and Ctrl/Cmd+Shift+F
// formats, for key presses on the page body or inside the console but not in the editor (which has
// its own actions). Entry points: `consoleKeyAction`, `useConsoleKeys`. Invariant: a key meant for a
// field, a dialog, a menu or a row detail panel is never taken from it.
import { useEffect, useRef, type RefObject } from 'react';

export type ConsoleKeyAction = 'cancel' | 'format';

type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'target'>;

const editorWrapper = '.query-editor-wrapper';
// Where Escape belongs to something layered over the console.
const escapeOwners = '[role="dialog"], .dialog-overlay, .context-menu, .row-detail-panel';

const textEntries = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

function isTextEntry(element: Element): boolean {
  return element.closest(textEntries) !== null;
}

/** What the key press does in the console, or null when it is not the console's to take. */
export function consoleKeyAction(event: KeyPress, consoleRoot: Element, requestRunning: boolean): ConsoleKeyAction | null {
  const target = event.target;
  if (!(target instanceof Element)) return null;
  const onBody = target === target.ownerDocument.body;
  if (!onBody && (!consoleRoot.contains(target) || target.closest(editorWrapper))) return null;
  if (isTextEntry(target)) return null;
  if (event.key === 'Escape') return requestRunning && !target.closest(escapeOwners) ? 'cancel' : null;
  const commandKey = event.ctrlKey || event.metaKey;
  if (commandKey && event.shiftKey && event.key.toLowerCase() === 'f') return 'format';
  return null;
}

/** While `active`, runs the console's key actions from the document and keeps their default from happening. */
export function useConsoleKeys(consoleRoot: RefObject<Element>, active: boolean, requestRunning: boolean, actions: Record<ConsoleKeyAction, () => void>): void {
  const latest = useRef({ requestRunning, actions });
  latest.current = { requestRunning, actions };
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const root = consoleRoot.current;
      const action = root && consoleKeyAction(event, root, latest.current.requestRunning);
      if (!action) return;
      event.preventDefault();
      latest.current.actions[action]();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [active, consoleRoot]);
}
