// The page's open tabs: which are open, in what order, which one is active and which hold unsaved
// changes. The list and the active id survive a reload through session storage.
// Invariant: every change of `tabs` or `activeTabId` goes through `commit`, which schedules the one
// shared debounced write; dirty marks and one-shot filters are never written.
import { useEffect } from 'react';
import { create } from 'zustand';
import { pageStorage } from './pageStorage';
import { delayedWrite } from './pendingWrites';

export interface InitialFilter {
  column: string;
  value: unknown;
  nonce: number;
}

export interface Tab {
  id: string;
  type: string;
  title: string;
  connectionId: string;
  connectionColor: string;
  database: string;
  schema: string;
  table?: string;
  objectType?: string;
  subTab?: string;
  initialFilter?: InitialFilter;
}

export type DirtySource = 'grid' | 'results' | 'query';

export interface OpenTabs {
  tabs: Tab[];
  activeTabId: string | null;
}

export interface TabState extends OpenTabs {
  dirtyTabs: Record<string, DirtySource[]>;
  openTab: (tab: Tab) => void;
  closeTab: (id: string) => void;
  closeOtherTabs: (id: string) => void;
  closeAllTabs: () => void;
  setActiveTab: (id: string) => void;
  setTabSubTab: (id: string, subTab: string) => void;
  setTabTitle: (id: string, title: string) => void;
  reorderTabs: (from: number, to: number) => void;
  pruneStaleConnections: (ids: ReadonlySet<string>) => void;
  setTabDirty: (id: string, source: DirtySource, dirty: boolean) => void;
  isTabDirty: (id: string) => boolean;
}

export const openTabsStorageKey = 'morvex-open-tabs';
export const openTabsWriteDelayMs = 500;

type SessionStorage = Pick<Storage, 'getItem' | 'setItem'>;
type LocalStorage = Pick<Storage, 'removeItem'>;

const queryTitlePattern = /^Query(?: (\d+))? - (.*)$/s;

/**
 * The title a new query tab gets: "Query - shop" while no query tab of *shop* is open, else numbered
 * one past the highest number among the open ones ("Query - shop" counting as 1). Titles that do not
 * follow the pattern, or already carry a number, are left alone.
 */
export function numberQueryTitle(tabs: Tab[], title: string): string {
  const match = queryTitlePattern.exec(title);
  if (!match || match[1] !== undefined) return title;
  const rest = match[2];
  let highest = 0;
  for (const tab of tabs) {
    if (tab.type !== 'query') continue;
    const other = queryTitlePattern.exec(tab.title);
    if (!other || other[2] !== rest) continue;
    highest = Math.max(highest, other[1] === undefined ? 1 : Number(other[1]));
  }
  return highest === 0 ? title : `Query ${highest + 1} - ${rest}`;
}

function withoutInitialFilter(tab: Tab): Tab {
  if (tab.initialFilter === undefined) return tab;
  const copy = { ...tab };
  delete copy.initialFilter;
  return copy;
}

/**
 * Whether a stored entry can come back as a tab. Only the id and the title are checked: the tab bar
 * keys its tabs by the one and renders the other as text, so a record (or a stray null) without
 * them would take the whole page down, on every reload of the window session.
 */
function isRestorableTab(entry: unknown): entry is Tab {
  if (typeof entry !== 'object' || entry === null) return false;
  const { id, title } = entry as Record<string, unknown>;
  return typeof id === 'string' && typeof title === 'string';
}

/**
 * The tabs stored for this window session. Open tabs never belong in local storage, so an entry
 * left there is removed first. Anything unreadable starts the page with no tabs.
 */
export function loadOpenTabs(session: Pick<Storage, 'getItem'> | null, local: LocalStorage | null): OpenTabs {
  try {
    local?.removeItem(openTabsStorageKey);
  } catch {
    // Storage refused: nothing was kept there then either.
  }
  const none: OpenTabs = { tabs: [], activeTabId: null };
  let stored: unknown;
  try {
    const text = session?.getItem(openTabsStorageKey);
    if (text == null) return none;
    stored = JSON.parse(text);
  } catch {
    return none;
  }
  if (typeof stored !== 'object' || stored === null) return none;
  const { tabs, activeTabId } = stored as Record<string, unknown>;
  if (!Array.isArray(tabs)) return none;
  return {
    tabs: tabs.filter(isRestorableTab).map(withoutInitialFilter),
    activeTabId: typeof activeTabId === 'string' && activeTabId !== '' ? activeTabId : null,
  };
}

/** Writes the list and the active id; a full or unavailable storage keeps them for this page only. */
export function saveOpenTabs(session: Pick<Storage, 'setItem'> | null, { tabs, activeTabId }: OpenTabs): void {
  try {
    session?.setItem(openTabsStorageKey, JSON.stringify({ tabs: tabs.map(withoutInitialFilter), activeTabId }));
  } catch {
    // Quota or storage unavailable: the tabs are simply not restored after a reload.
  }
}

function withoutKeys<T>(record: Record<string, T>, drop: (id: string) => boolean): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([id]) => !drop(id)));
}

/** A tab store over the given storages; the page has one, `tabStore`, loaded when the module starts. */
export function createTabStore(session: SessionStorage | null, local: LocalStorage | null) {
  const openTabsWrite = delayedWrite(openTabsWriteDelayMs);

  return create<TabState>()((set, get) => {
    const scheduleWrite = () => openTabsWrite.schedule(() => saveOpenTabs(session, get()));

    /** Applies a change; one that leaves the list and the active id as they were writes nothing. */
    const commit = (change: Partial<TabState>) => {
      const before = get();
      set(change);
      const after = get();
      if (after.tabs !== before.tabs || after.activeTabId !== before.activeTabId) scheduleWrite();
    };

    const updateTab = (id: string, update: (tab: Tab) => Tab) => {
      const { tabs } = get();
      const index = tabs.findIndex((tab) => tab.id === id);
      if (index < 0) return;
      const updated = update(tabs[index]);
      if (updated === tabs[index]) return;
      commit({ tabs: tabs.map((tab, at) => (at === index ? updated : tab)) });
    };

    return {
      ...loadOpenTabs(session, local),
      dirtyTabs: {},

      openTab: (tab) => {
        const { tabs } = get();
        const open = tabs.find((candidate) => candidate.id === tab.id);
        if (!open) {
          const title = tab.type === 'query' ? numberQueryTitle(tabs, tab.title) : tab.title;
          commit({ tabs: [...tabs, { ...tab, title }], activeTabId: tab.id });
          return;
        }
        const newSubTab = tab.subTab !== undefined && tab.subTab !== open.subTab;
        const newFilter = tab.initialFilter !== undefined;
        if (newSubTab || newFilter) {
          const updated: Tab = {
            ...open,
            ...(newSubTab && { subTab: tab.subTab }),
            ...(newFilter && { initialFilter: tab.initialFilter }),
          };
          commit({ tabs: tabs.map((candidate) => (candidate === open ? updated : candidate)), activeTabId: tab.id });
        } else {
          commit({ activeTabId: tab.id });
        }
      },

      closeTab: (id) => {
        const { tabs, activeTabId, dirtyTabs } = get();
        const index = tabs.findIndex((tab) => tab.id === id);
        if (index < 0) return;
        const remaining = tabs.filter((tab) => tab.id !== id);
        // The tab that moves into the closed one's place takes over; at the end, the new last one.
        const nextActive = activeTabId === id ? (remaining[Math.min(index, remaining.length - 1)]?.id ?? null) : activeTabId;
        commit({ tabs: remaining, activeTabId: nextActive, dirtyTabs: withoutKeys(dirtyTabs, (key) => key === id) });
      },

      closeOtherTabs: (id) => {
        const { tabs, dirtyTabs } = get();
        const kept = tabs.find((tab) => tab.id === id);
        if (!kept) return;
        commit({ tabs: [kept], activeTabId: id, dirtyTabs: withoutKeys(dirtyTabs, (key) => key !== id) });
      },

      closeAllTabs: () => commit({ tabs: [], activeTabId: null, dirtyTabs: {} }),

      setActiveTab: (id) => {
        if (get().tabs.some((tab) => tab.id === id)) commit({ activeTabId: id });
      },

      setTabSubTab: (id, subTab) => updateTab(id, (tab) => (tab.subTab === subTab ? tab : { ...tab, subTab })),

      setTabTitle: (id, title) => updateTab(id, (tab) => (tab.title === title ? tab : { ...tab, title })),

      reorderTabs: (from, to) => {
        const { tabs } = get();
        const inRange = (index: number) => Number.isInteger(index) && index >= 0 && index < tabs.length;
        if (!inRange(from) || !inRange(to) || from === to) return;
        const reordered = [...tabs];
        const [moved] = reordered.splice(from, 1);
        reordered.splice(to, 0, moved);
        commit({ tabs: reordered });
      },

      pruneStaleConnections: (ids) => {
        const { tabs, activeTabId, dirtyTabs } = get();
        const remaining = tabs.filter((tab) => ids.has(tab.connectionId));
        if (remaining.length === tabs.length) return;
        const survivingIds = new Set(remaining.map((tab) => tab.id));
        const activeSurvives = activeTabId !== null && survivingIds.has(activeTabId);
        commit({
          tabs: remaining,
          activeTabId: activeSurvives ? activeTabId : (remaining[0]?.id ?? null),
          dirtyTabs: withoutKeys(dirtyTabs, (key) => !survivingIds.has(key)),
        });
      },

      setTabDirty: (id, source, dirty) => {
        const { dirtyTabs } = get();
        const sources = dirtyTabs[id] ?? [];
        if (sources.includes(source) === dirty) return;
        const next = dirty ? [...sources, source] : sources.filter((present) => present !== source);
        set({
          dirtyTabs: next.length > 0 ? { ...dirtyTabs, [id]: next } : withoutKeys(dirtyTabs, (key) => key === id),
        });
      },

      isTabDirty: (id) => (get().dirtyTabs[id]?.length ?? 0) > 0,
    };
  });
}

/** The page's tab store: components subscribe with `tabStore(selector)`, other code uses `getState()`. */
export const tabStore = createTabStore(pageStorage('sessionStorage'), pageStorage('localStorage'));

/**
 * Reports a view's unsaved changes for one source. The mark follows `dirty`, and is cleared for the
 * old tab when the view unmounts or moves to another tab or source. Outside a tab it does nothing.
 */
export function useTabDirty(tabId: string | undefined, source: DirtySource, dirty: boolean): void {
  useEffect(() => {
    if (tabId) tabStore.getState().setTabDirty(tabId, source, dirty);
  }, [tabId, source, dirty]);

  useEffect(() => {
    if (!tabId) return;
    return () => tabStore.getState().setTabDirty(tabId, source, false);
  }, [tabId, source]);
}
