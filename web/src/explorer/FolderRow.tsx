// One connection folder of the tree: its header row (a tree item that toggles, renames on F2 and
// opens the folder menu) and, while open, its connections or the empty-folder row. It is a drop
// target for dragged connections. Invariant: the header and the empty row register their keyboard
// handles under the ids nodeIds.ts builds, so arrow keys treat them like any other row.
import { useEffect, useRef, type HTMLAttributes, type KeyboardEvent, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, Folder, FolderOpen } from 'lucide-react';
import { maxFolderLength } from '../connections/connectionForm';
import { folderEmptyRowId, folderRowId } from '../lib/nodeIds';
import { menuPositionFor, pointerMenuPosition, useTreeRow, type TreeRowHandle } from './TreeContext';
import type { FolderRename } from './useConnectionFolders';

export interface FolderMenuRequest {
  x: number;
  y: number;
  folder: string;
  returnFocusTo: HTMLElement;
}

export interface FolderRowProps {
  name: string;
  open: boolean;
  first: boolean;
  highlighted: boolean;
  position: number;
  setsize: number;
  rename: FolderRename | null;
  dropTarget: Pick<HTMLAttributes<HTMLElement>, 'onDragEnter' | 'onDragOver' | 'onDragLeave' | 'onDrop'>;
  onToggle(folder: string): void;
  onStartRename(folder: string): void;
  onRenameText(text: string): void;
  onCommitRename(): Promise<string | null>;
  onCancelRename(): void;
  onOpenMenu(request: FolderMenuRequest): void;
  /** The connection rows, or null for a folder without connections. */
  children: ReactNode | null;
}

/** Focuses a folder header by name once it is rendered under that name. */
export function focusFolderHeader(name: string): void {
  requestAnimationFrame(() => {
    const header = document.querySelector<HTMLElement>(`[data-tree-id="${CSS.escape(folderRowId(name))}"]`);
    header?.focus();
  });
}

function RenameInput({
  rename,
  onText,
  onCommit,
  onCancel,
  header,
}: {
  rename: FolderRename;
  onText(text: string): void;
  onCommit(): Promise<string | null>;
  onCancel(): void;
  header: () => HTMLElement | null;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const ending = useRef(false);

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      ending.current = true;
      void onCommit().then((name) => {
        if (name !== null) focusFolderHeader(name);
      });
    } else if (event.key === 'Escape') {
      event.preventDefault();
      ending.current = true;
      onCancel();
      header()?.focus();
    }
  };

  return (
    <input
      ref={inputRef}
      type="text"
      className="folder-name-input"
      aria-label={`Rename folder ${rename.folder}`}
      maxLength={maxFolderLength}
      value={rename.text}
      onChange={(event) => onText(event.target.value)}
      onKeyDown={onKeyDown}
      onClick={(event) => event.stopPropagation()}
      onBlur={() => {
        if (!ending.current) void onCommit();
      }}
    />
  );
}

export function FolderRow(props: FolderRowProps) {
  const { name, open, first, highlighted, position, setsize, rename, dropTarget, children } = props;
  const headerRef = useRef<HTMLDivElement>(null);
  const headerId = folderRowId(name);
  const emptyId = folderEmptyRowId(name);
  const renaming = rename !== null && rename.folder === name;

  const openMenuAt = (x: number, y: number, row: HTMLElement) => props.onOpenMenu({ x, y, folder: name, returnFocusTo: row });

  const handle: TreeRowHandle = {
    expandable: true,
    expanded: open,
    toggle: () => props.onToggle(name),
    activate: () => props.onToggle(name),
    openMenu: (row) => {
      const { x, y } = menuPositionFor(row);
      openMenuAt(x, y, row);
    },
    rename: () => props.onStartRename(name),
  };
  const { focused, rowProps } = useTreeRow(headerId, handle);

  const classes = ['connection-group', first && 'connection-group-first', highlighted && 'drag-over'].filter(Boolean).join(' ');
  const Chevron = open ? ChevronDown : ChevronRight;
  const FolderIcon = open ? FolderOpen : Folder;

  return (
    <div className={classes} {...dropTarget}>
      <div
        ref={headerRef}
        className="connection-group-header"
        role="treeitem"
        aria-level={1}
        aria-label={`${name} folder`}
        aria-expanded={open}
        aria-posinset={position}
        aria-setsize={setsize}
        aria-selected={focused}
        {...rowProps}
        onClick={() => {
          if (!renaming) props.onToggle(name);
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          const { x, y } = pointerMenuPosition(event);
          openMenuAt(x, y, event.currentTarget);
        }}
      >
        <Chevron className="connection-group-chevron" size={12} aria-hidden="true" />
        <FolderIcon className="connection-group-folder-icon" size={13} aria-hidden="true" />
        {renaming ? (
          <RenameInput
            rename={rename}
            onText={props.onRenameText}
            onCommit={props.onCommitRename}
            onCancel={props.onCancelRename}
            header={() => headerRef.current}
          />
        ) : (
          <span className="connection-group-name" title={name}>
            {name}
          </span>
        )}
      </div>
      {open && (
        <div className="connection-group-children" role="group">
          {children ?? <EmptyFolderRow id={emptyId} />}
        </div>
      )}
    </div>
  );
}

const inertHandle: TreeRowHandle = {
  expandable: false,
  expanded: false,
  toggle: () => undefined,
  activate: () => undefined,
  openMenu: () => undefined,
};

function EmptyFolderRow({ id }: { id: string }) {
  const { focused, rowProps } = useTreeRow(id, inertHandle);
  return (
    <div
      className="connection-group-empty"
      role="treeitem"
      aria-level={2}
      aria-label="Empty folder. Drag connections here"
      aria-posinset={1}
      aria-setsize={1}
      aria-selected={focused}
      {...rowProps}
    >
      Drag connections here
    </div>
  );
}
