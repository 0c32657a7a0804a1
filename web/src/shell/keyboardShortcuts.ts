// The page-wide keyboard bindings that belong to no single view, the list of every shortcut that the
// shortcuts dialog shows, and the new-query shortcut's tab opener.
// Invariant: `handleGlobalKey` checks its rows in a fixed order (shortcuts list, zoom, new query) and
// the first row that matches is the only one that acts; a held (auto-repeated) key never acts.
import { connectionStore } from '../lib/connectionStore';
import { queryTabId } from '../lib/tabIds';
import { tabStore } from '../lib/tabStore';
import { toastStore } from '../lib/toastStore';
import { zoomChangeForKey, type ZoomChange } from '../lib/zoom';

export interface Shortcut {
  keys: string[];
  description: string;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

export const shortcutGroups: ShortcutGroup[] = [
  {
    title: 'Query editor',
    shortcuts: [
      { keys: ['Ctrl', 'Enter'], description: 'Run query' },
      { keys: ['Esc'], description: 'Stop the running query' },
      { keys: ['Ctrl', 'S'], description: 'Save query' },
      { keys: ['Ctrl', 'Shift', 'F'], description: 'Format SQL' },
      { keys: ['Ctrl', 'F'], description: 'Find in editor' },
      { keys: ['Ctrl', '/'], description: 'Toggle comment' },
    ],
  },
  {
    title: 'Tabs',
    shortcuts: [
      { keys: ['Ctrl', 'N'], description: 'New query tab' },
      { keys: ['Ctrl', 'W'], description: 'Close tab' },
    ],
  },
  {
    title: 'Explorer',
    shortcuts: [
      { keys: ['↑', '↓'], description: 'Move between items' },
      { keys: ['→', '←'], description: 'Expand / collapse' },
      { keys: ['Enter'], description: 'Open table or connect' },
      { keys: ['Shift', 'F10'], description: 'Open context menu' },
      { keys: ['F2'], description: 'Rename folder' },
    ],
  },
  {
    title: 'Window',
    shortcuts: [
      { keys: ['Ctrl', '?'], description: 'Show keyboard shortcuts' },
      { keys: ['Ctrl', '='], description: 'Zoom in' },
      { keys: ['Ctrl', '-'], description: 'Zoom out' },
      { keys: ['Ctrl', '0'], description: 'Reset zoom' },
      { keys: ['Esc'], description: 'Close dialog or menu' },
    ],
  },
];

/** Whether the web view runs on a Mac, where the shortcuts list shows "⌘" for Ctrl. */
export function isMacPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /Mac/.test(navigator.platform ?? '') || /Mac/.test(navigator.userAgent ?? '');
}

/** A key's cap as the shortcuts list shows it on this platform. */
export function keyCap(key: string, mac: boolean): string {
  return mac && key === 'Ctrl' ? '⌘' : key;
}

export const noConnectionForQueryText = 'Connect to a database to open a query tab';

/**
 * Opens a query tab on the active tab's connection when that is open, else on the first saved
 * connection that is open; answers false, opening nothing, when no connection is open.
 */
export function openNewQueryTab(): boolean {
  const { tabs, activeTabId, openTab } = tabStore.getState();
  const { connections, activeConnections } = connectionStore.getState();
  const activeTab = tabs.find((tab) => tab.id === activeTabId);
  let target: { connectionId: string; color: string; database: string } | undefined;
  if (activeTab && activeConnections.has(activeTab.connectionId)) {
    target = { connectionId: activeTab.connectionId, color: activeTab.connectionColor, database: activeTab.database };
  } else {
    const open = connections.find((connection) => activeConnections.has(connection.id));
    if (open) target = { connectionId: open.id, color: open.color, database: open.database };
  }
  if (!target) return false;
  const { connectionId, color, database } = target;
  openTab({
    id: queryTabId(connectionId, database, Date.now()),
    type: 'query',
    title: `Query - ${database}`,
    connectionId,
    connectionColor: color,
    database,
    schema: '',
  });
  return true;
}

export interface GlobalKeyActions {
  toggleShortcutsDialog: () => void;
  changeZoom: (change: ZoomChange) => void;
}

/** The key's row, if any: Ctrl+? lists the shortcuts, the zoom keys zoom, Ctrl/Cmd+N opens a query tab. */
function globalKeyEffect(event: KeyboardEvent, actions: GlobalKeyActions): (() => void) | null {
  if (event.key === '?' && event.ctrlKey) return actions.toggleShortcutsDialog;
  const zoomChange = zoomChangeForKey(event);
  if (zoomChange) return () => actions.changeZoom(zoomChange);
  const newQueryKey = event.key === 'n' || event.key === 'N';
  if (newQueryKey && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey) {
    return () => {
      if (!openNewQueryTab()) toastStore.getState().addToast(noConnectionForQueryText, 'info');
    };
  }
  return null;
}

/** The window's key handler: runs the first matching row and keeps the key's default from happening. */
export function handleGlobalKey(event: KeyboardEvent, actions: GlobalKeyActions): void {
  if (event.repeat) return;
  const effect = globalKeyEffect(event, actions);
  if (!effect) return;
  event.preventDefault();
  effect();
}
