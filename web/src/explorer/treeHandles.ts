// The two sides that meet at an explorer row: the handle a row registers for the keyboard, and the
// explorer's operations that rows call. Invariant: both the context and the keyboard take these
// shapes from here, so neither has to import the other's file to name them.
import type { MouseEvent } from 'react';
import type { ExplorerNode } from './explorerNode';

/** What the keyboard needs of one row. */
export interface TreeRowHandle {
  expandable: boolean;
  /** Whether the row is shown open. */
  expanded: boolean;
  toggle(): void;
  activate(): void;
  openMenu(row: HTMLElement): void;
  /** Folder rows only. */
  rename?(): void;
}

/** The explorer's operations that rows call; the sidebar supplies them. */
export interface ExplorerHandlers {
  handleDoubleClick(node: ExplorerNode): void;
  toggleExpand(node: ExplorerNode): void;
  loadChildren(node: ExplorerNode): void;
  handleContextMenu(event: MouseEvent, node: ExplorerNode): void;
  openContextMenuFor(node: ExplorerNode, row: HTMLElement): void;
  handleOpenPartitions(node: ExplorerNode): void;
  handleOpenQueryTab(connectionId: string, connectionColor: string | null | undefined, database: string): void;
}
