// A row that stands in for children rather than showing a node (the error row, "(empty)"): one
// level deeper than its node, alone among its siblings, and part of the tree's focus.
// Invariant: it registers a handle under `id` like a node row, so the keyboard reaches it.
import type { ReactNode } from 'react';
import { useTreeRow, type TreeRowHandle } from './TreeContext';
import { rowIndent } from './treeRowLayout';

export interface StandInRowProps {
  id: string;
  handle: TreeRowHandle;
  className: string;
  label: string;
  depth: number;
  level: number;
  /** Draws the content, given the tab index of buttons inside. */
  children: (tabIndex: number) => ReactNode;
}

export function StandInRow({ id, handle, className, label, depth, level, children }: StandInRowProps) {
  const { focused, rowProps } = useTreeRow(id, handle);
  return (
    <div className="tree-subtree">
      <div
        role="treeitem"
        className={`tree-item ${className}`}
        aria-level={level}
        aria-posinset={1}
        aria-setsize={1}
        aria-selected={focused}
        aria-label={label}
        style={{ paddingLeft: rowIndent(depth) }}
        {...rowProps}
      >
        {children(focused ? 0 : -1)}
      </div>
    </div>
  );
}
