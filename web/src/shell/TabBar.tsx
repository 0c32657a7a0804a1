// The strip of open tabs above the main area: activation, keyboard movement, closing, the tab menu
// and reordering by dragging.
// Invariant: every way of closing tabs goes through `confirmDiscard`, so no tab with unsaved changes
// closes without the user's consent.
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from 'react';
import { Activity, ChartColumn, Code, Shield, Table, Terminal, TrendingUp, X, type LucideIcon } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { ContextMenu, type MenuItem } from '../components/ContextMenu';
import { tabStore, type Tab } from '../lib/tabStore';
import { getZoomFactor, layoutPixelsPerRectPixel } from '../lib/zoom';
import './TabBar.css';

interface TabMenu {
  x: number;
  y: number;
  tabId: string;
  returnFocusTo: HTMLElement;
}

interface PendingDiscard {
  titles: string[];
  action: () => void;
}

const iconByType = new Map<string, LucideIcon>([
  ['table', Table],
  ['structure', Table],
  ['inspector', Table],
  ['partitions', Table],
  ['ddl', Code],
  ['activity', Activity],
  ['stats', ChartColumn],
  ['roles', Shield],
  ['querystats', TrendingUp],
]);

/** The question asked before tabs with unsaved changes close, naming them by title. */
export function discardMessage(titles: string[]): string {
  return titles.length === 1
    ? `"${titles[0]}" has unsaved changes. Close it and discard them?`
    : `These tabs have unsaved changes: ${titles.join(', ')}. Close them and discard the changes?`;
}

function tabTooltip(tab: Tab, dirty: boolean): string {
  const lines = [tab.title];
  if (tab.type === 'query') lines.push(`Database: ${tab.database}`);
  if (dirty) lines.push('Unsaved changes');
  return lines.join('\n');
}

/** The Ctrl+W (Cmd+W) press that closes the active tab; Shift, Alt and auto-repeat leave it alone. */
function isCloseTabKey(event: globalThis.KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && !event.repeat && event.key.toLowerCase() === 'w';
}

/**
 * Whether the dragged tab, moved into the hovered tab's place, would lie under the pointer. Tabs
 * differ in width: without this check a narrow tab held over the near part of a wide one would
 * swap places with it on every drag-over event, back and forth, for as long as the pointer rests.
 */
function movedTabUnderPointer(event: DragEvent, hovered: HTMLElement, dragged: HTMLElement, movingRight: boolean): boolean {
  // Pointer and boxes compared in page pixels, whatever the engine reports each in.
  const pointerX = event.clientX / getZoomFactor();
  const boxScale = layoutPixelsPerRectPixel();
  const box = hovered.getBoundingClientRect();
  const draggedWidth = dragged.getBoundingClientRect().width * boxScale;
  return movingRight ? pointerX >= box.right * boxScale - draggedWidth : pointerX <= box.left * boxScale + draggedWidth;
}

export function TabBar() {
  const tabs = tabStore((state) => state.tabs);
  const activeTabId = tabStore((state) => state.activeTabId);
  const dirtyTabs = tabStore((state) => state.dirtyTabs);
  const [menu, setMenu] = useState<TabMenu | null>(null);
  const [pending, setPending] = useState<PendingDiscard | null>(null);
  // Read and updated on every drag-over event; a render per event would only slow the drag down.
  const dragIndex = useRef<number | null>(null);
  const barRef = useRef<HTMLDivElement>(null);

  const confirmDiscard = useCallback((ids: string[], action: () => void) => {
    const { tabs: open, isTabDirty } = tabStore.getState();
    const asked = new Set(ids);
    const titles = open.filter((tab) => asked.has(tab.id) && isTabDirty(tab.id)).map((tab) => tab.title);
    if (titles.length === 0) action();
    else setPending({ titles, action });
  }, []);

  const closeWithConsent = useCallback((id: string) => confirmDiscard([id], () => tabStore.getState().closeTab(id)), [confirmDiscard]);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!isCloseTabKey(event)) return;
      const { tabs: open, activeTabId: active } = tabStore.getState();
      if (active === null || !open.some((tab) => tab.id === active)) return;
      event.preventDefault();
      closeWithConsent(active);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [closeWithConsent]);

  // The tab a menu was opened on can close while the menu is open (Ctrl+W, a removed connection);
  // the menu goes with it, or "Close Others" would ask about tabs it then leaves open.
  const menuTabOpen = menu !== null && tabs.some((tab) => tab.id === menu.tabId);
  useEffect(() => {
    if (menu !== null && !menuTabOpen) setMenu(null);
  }, [menu, menuTabOpen]);

  const tabElement = (id: string) =>
    Array.from(barRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? []).find((element) => element.dataset.tabId === id);

  useEffect(() => {
    if (activeTabId === null) return;
    tabElement(activeTabId)?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' });
  }, [activeTabId, tabs.length]);

  const activateAndFocus = (id: string) => {
    tabStore.getState().setActiveTab(id);
    requestAnimationFrame(() => tabElement(id)?.focus());
  };

  const onTabKeyDown = (event: KeyboardEvent<HTMLDivElement>, index: number) => {
    // Keys on the close button are the button's own.
    if (event.target !== event.currentTarget) return;
    const last = tabs.length - 1;
    const moveTo = (target: number) => {
      event.preventDefault();
      activateAndFocus(tabs[target].id);
    };
    switch (event.key) {
      case 'ArrowRight':
        return moveTo(index === last ? 0 : index + 1);
      case 'ArrowLeft':
        return moveTo(index === 0 ? last : index - 1);
      case 'Home':
        return moveTo(0);
      case 'End':
        return moveTo(last);
      case 'Enter':
      case ' ':
        return tabStore.getState().setActiveTab(tabs[index].id);
      case 'Delete':
        return closeWithConsent(tabs[index].id);
    }
  };

  const openMenu = (event: MouseEvent<HTMLDivElement>, tabId: string) => {
    event.preventDefault();
    const zoom = getZoomFactor();
    setMenu({ x: event.clientX / zoom, y: event.clientY / zoom, tabId, returnFocusTo: event.currentTarget });
  };

  const menuItems = (tabId: string): MenuItem[] => {
    const openIds = () => tabStore.getState().tabs.map((tab) => tab.id);
    return [
      { label: 'Close', action: () => closeWithConsent(tabId) },
      {
        label: 'Close Others',
        action: () =>
          confirmDiscard(
            openIds().filter((id) => id !== tabId),
            () => tabStore.getState().closeOtherTabs(tabId),
          ),
      },
      { label: 'Close All', action: () => confirmDiscard(openIds(), () => tabStore.getState().closeAllTabs()) },
    ];
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>, index: number) => {
    event.preventDefault();
    const from = dragIndex.current;
    if (from === null || from === index) return;
    const dragged = barRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]')[from];
    if (dragged && !movedTabUnderPointer(event, event.currentTarget, dragged, index > from)) return;
    // The dragged tab follows the pointer while the drag is under way.
    tabStore.getState().reorderTabs(from, index);
    dragIndex.current = index;
  };

  return (
    <>
      <div ref={barRef} className="tab-bar" role="tablist" aria-label="Open tabs">
        {tabs.map((tab, index) => {
          const active = tab.id === activeTabId;
          const dirty = (dirtyTabs[tab.id]?.length ?? 0) > 0;
          const Icon = iconByType.get(tab.type) ?? Terminal;
          return (
            <div
              key={tab.id}
              data-tab-id={tab.id}
              className={`tab${active ? ' active' : ''}${dirty ? ' dirty' : ''}`}
              role="tab"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              title={tabTooltip(tab, dirty)}
              draggable
              onClick={() => tabStore.getState().setActiveTab(tab.id)}
              onKeyDown={(event) => onTabKeyDown(event, index)}
              onMouseDown={(event) => {
                // No auto-scroll on a middle press; the close happens on the auxiliary click.
                if (event.button === 1) event.preventDefault();
              }}
              onAuxClick={(event) => {
                if (event.button === 1) closeWithConsent(tab.id);
              }}
              onContextMenu={(event) => openMenu(event, tab.id)}
              onDragStart={(event) => {
                dragIndex.current = index;
                if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
              }}
              onDragOver={(event) => onDragOver(event, index)}
              // A file dropped here must not replace the page; the reorder already happened.
              onDrop={(event) => event.preventDefault()}
              onDragEnd={() => {
                dragIndex.current = null;
              }}
            >
              <span className="tab-color-dot" style={{ background: tab.connectionColor }} />
              <Icon className="tab-icon" size={12} aria-hidden="true" />
              <span className="tab-title">{tab.title}</span>
              <button
                type="button"
                className="tab-close"
                tabIndex={-1}
                aria-label={`Close ${tab.title}${dirty ? ' (unsaved changes)' : ''}`}
                title={dirty ? 'Unsaved changes — close' : 'Close (Ctrl+W)'}
                onClick={(event) => {
                  event.stopPropagation();
                  closeWithConsent(tab.id);
                }}
              >
                {dirty && <span className="tab-dirty-marker" aria-hidden="true" />}
                <X className="tab-close-x" size={14} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      {menu && menuTabOpen && (
        <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.tabId)} onClose={() => setMenu(null)} returnFocusTo={menu.returnFocusTo} label="Tab actions" />
      )}
      {pending && (
        <ConfirmDialog
          title="Discard unsaved changes?"
          message={discardMessage(pending.titles)}
          confirmLabel="Discard and close"
          danger
          onConfirm={() => {
            setPending(null);
            pending.action();
          }}
          onCancel={() => setPending(null)}
        />
      )}
    </>
  );
}
