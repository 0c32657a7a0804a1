// What every explorer row reaches through context: the tree store, the explorer's handlers (behind
// a reference, so new handler functions never redraw a row), the registry of row handles the
// keyboard acts on, and the tab-stop check; plus the hooks that give a row its place in the
// roving tab stop and give the tree element its keyboard.
// Invariant: a mounted row is registered under its id after each of its renders, and a row removes
// only its own registration, so a row that remounts under the same id is never dropped.
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, type KeyboardEvent, type RefObject } from 'react';
import type { ExplorerTreeStore } from './explorerTreeStore';
import type { ExplorerHandlers, TreeRowHandle } from './treeHandles';
import { ensureTabStop, handleTreeKeyDown } from './treeKeyboard';
import { useStore } from 'zustand';

export interface TreeContextValue {
  store: ExplorerTreeStore;
  handlers: { readonly current: ExplorerHandlers };
  items: Map<string, TreeRowHandle>;
  /** Runs the tab-stop check once after the current task; calls before it runs are merged. */
  scheduleTabStopCheck(): void;
}

export const TreeContext = createContext<TreeContextValue | null>(null);

export function useTreeContext(): TreeContextValue {
  const context = useContext(TreeContext);
  if (!context) throw new Error('Tree rows must render inside TreeContext');
  return context;
}

/**
 * A row's part in the tree's focus: registers its handle, says whether it holds the tab stop, and
 * gives the attributes and focus handler that every row element carries.
 */
export function useTreeRow(id: string, handle: TreeRowHandle) {
  const { store, items, scheduleTabStopCheck } = useTreeContext();
  const focused = useStore(store, (state) => state.focusedId === id);

  const registered = useRef<TreeRowHandle | null>(null);
  useLayoutEffect(() => {
    registered.current = handle;
    items.set(id, handle);
  });
  useLayoutEffect(
    () => () => {
      if (items.get(id) === registered.current) items.delete(id);
    },
    [id, items],
  );

  // The tab stop must not vanish with this row: a row that loses it or goes away asks for a check.
  const wasFocused = useRef(focused);
  useEffect(() => {
    if (wasFocused.current && !focused) scheduleTabStopCheck();
    wasFocused.current = focused;
  }, [focused, scheduleTabStopCheck]);
  useEffect(
    () => () => {
      if (wasFocused.current) scheduleTabStopCheck();
    },
    [scheduleTabStopCheck],
  );

  const rowProps = {
    'data-tree-id': id,
    tabIndex: focused ? 0 : -1,
    onFocus: (event: { target: EventTarget; currentTarget: EventTarget }) => {
      if (event.target === event.currentTarget && store.getState().focusedId !== id) store.setState({ focusedId: id });
    },
  };
  return { focused, rowProps };
}

export interface ExplorerTree {
  context: TreeContextValue;
  /** For the element with the role tree: its keyboard and the record of keyboard use. */
  treeProps: {
    ref: RefObject<HTMLDivElement>;
    role: 'tree';
    onKeyDown(event: KeyboardEvent<HTMLElement>): void;
    onPointerDown(): void;
  };
}

/**
 * The tree element's side of the explorer, for the view that draws it: the context its rows need,
 * and the props of the tree element. The tab stop is checked after every render of that view.
 */
export function useExplorerTree(store: ExplorerTreeStore, handlers: ExplorerHandlers): ExplorerTree {
  const treeRef = useRef<HTMLDivElement>(null);
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;

  const context = useMemo<TreeContextValue>(() => {
    let pending: ReturnType<typeof setTimeout> | null = null;
    return {
      store,
      handlers: handlersRef,
      items: new Map(),
      scheduleTabStopCheck: () => {
        if (pending !== null) return;
        pending = setTimeout(() => {
          pending = null;
          if (treeRef.current) ensureTabStop(treeRef.current, store);
        }, 0);
      },
    };
  }, [store]);

  useLayoutEffect(() => {
    if (treeRef.current) ensureTabStop(treeRef.current, store);
  });

  const treeProps = useMemo<ExplorerTree['treeProps']>(
    () => ({
      ref: treeRef,
      role: 'tree',
      onKeyDown: (event) => {
        treeRef.current?.setAttribute('data-keyboard', 'true');
        if (treeRef.current) handleTreeKeyDown(event, treeRef.current, context.items, store);
      },
      onPointerDown: () => treeRef.current?.setAttribute('data-keyboard', 'false'),
    }),
    [context, store],
  );
  return { context, treeProps };
}

export { ensureTabStop, handleTreeKeyDown, menuPositionFor, nodeMenuOpeners, pointerMenuPosition } from './treeKeyboard';
export type { MenuPosition } from './treeKeyboard';
export type { ExplorerHandlers, TreeRowHandle } from './treeHandles';
