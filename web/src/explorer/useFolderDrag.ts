// Moving saved connections between folders by dragging their blocks: onto a folder, or onto the
// sidebar's area outside folders to leave a folder. Invariant: a drag's end, and any drop, clears
// the dragged id, the highlight and every enter counter, so no highlight outlives its drag; and the
// area outside folders is never named by a text, so no folder name can stand for it.
import { useRef, useState, type DragEvent, type HTMLAttributes } from 'react';
import type { ConnectionConfig } from '../lib/records';
import { connectionDragType, connectionFolder, dropChangesFolder, isInFolder } from './connectionFolders';

/** The highlighted drop target: a folder (its display name), or the area outside folders (null). */
interface Highlight {
  folder: string | null;
}

const outsideFolders: Highlight = { folder: null };
const highlights = (current: Highlight | null, folder: string | null) => current !== null && current.folder === folder;

type Handlers = Pick<HTMLAttributes<HTMLElement>, 'onDragEnter' | 'onDragOver' | 'onDragLeave' | 'onDrop'>;

export interface FolderDrag {
  draggedId: string | null;
  /** Whether the drop target is highlighted: a folder by its display name, or null for outside folders. */
  isHighlighted(folder: string | null): boolean;
  /** The props of a connection's block. */
  source(config: ConnectionConfig): Pick<HTMLAttributes<HTMLElement>, 'draggable' | 'onDragStart' | 'onDragEnd'>;
  /** The props of a folder's block. */
  folderTarget(folder: string): Handlers;
  /** The props of the content area around the folders. */
  outsideTarget: Handlers;
}

const folderBlockSelector = '.connection-group';

export function useFolderDrag(connections: readonly ConnectionConfig[], move: (config: ConnectionConfig, folder: string | null) => unknown): FolderDrag {
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<Highlight | null>(null);
  const counters = useRef(new Map<string, number>());

  const dragged = () => connections.find((config) => config.id === draggedId);

  const clear = () => {
    setDraggedId(null);
    setHighlight(null);
    counters.current.clear();
  };

  const allowDrop = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
  };

  const drop = (event: DragEvent, target: string | null) => {
    event.preventDefault();
    const id = event.dataTransfer.getData(connectionDragType);
    clear();
    const config = connections.find((candidate) => candidate.id === id);
    if (config && dropChangesFolder(config, target)) void move(config, target);
  };

  return {
    draggedId,
    isHighlighted: (folder) => highlights(highlight, folder),
    source: (config) => ({
      draggable: true,
      onDragStart: (event) => {
        event.dataTransfer.setData(connectionDragType, config.id);
        event.dataTransfer.effectAllowed = 'move';
        setDraggedId(config.id);
      },
      onDragEnd: clear,
    }),
    folderTarget: (folder) => {
      return {
        onDragOver: (event) => {
          event.stopPropagation();
          allowDrop(event);
        },
        onDragEnter: (event) => {
          event.stopPropagation();
          counters.current.set(folder, (counters.current.get(folder) ?? 0) + 1);
          const config = dragged();
          if (config && !isInFolder(config, folder)) setHighlight({ folder });
        },
        onDragLeave: (event) => {
          event.stopPropagation();
          const count = (counters.current.get(folder) ?? 1) - 1;
          if (count > 0) {
            counters.current.set(folder, count);
            return;
          }
          counters.current.delete(folder);
          setHighlight((current) => (highlights(current, folder) ? null : current));
        },
        onDrop: (event) => {
          event.stopPropagation();
          drop(event, folder);
        },
      };
    },
    outsideTarget: {
      onDragOver: allowDrop,
      onDragEnter: (event) => {
        if ((event.target as Element).closest?.(folderBlockSelector)) return;
        const config = dragged();
        if (config && connectionFolder(config) !== null) setHighlight(outsideFolders);
      },
      onDragLeave: (event) => {
        const to = event.relatedTarget as Node | null;
        if (to && event.currentTarget.contains(to)) return;
        setHighlight((current) => (highlights(current, null) ? null : current));
      },
      onDrop: (event) => drop(event, null),
    },
  };
}
