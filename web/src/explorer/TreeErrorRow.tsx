// The row under a node whose children failed to load: the error and a Retry button. It takes part
// in the tree's focus like a node row; activating it (Enter, Space) retries too.
// Invariant: its id is derived from the node's, so it never meets another row's id.
import { RotateCw, TriangleAlert } from 'lucide-react';
import { errorRowId } from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import { StandInRow } from './StandInRow';
import { useTreeContext } from './TreeContext';

export interface TreeErrorRowProps {
  node: ExplorerNode;
  error: string;
  depth: number;
  level: number;
}

const ignore = () => {};

export function TreeErrorRow({ node, error, depth, level }: TreeErrorRowProps) {
  const { handlers } = useTreeContext();
  const retry = () => handlers.current.loadChildren(node);
  return (
    <StandInRow
      id={errorRowId(node.id)}
      handle={{ expandable: false, expanded: false, toggle: ignore, activate: retry, openMenu: ignore }}
      className="tree-error"
      label={`Couldn't load ${node.label}: ${error}`}
      depth={depth}
      level={level}
    >
      {(tabIndex) => (
        <>
          <span className="tree-error-icon">
            <TriangleAlert size={13} />
          </span>
          <span className="tree-error-text" title={error}>
            Couldn't load: {error}
          </span>
          <button
            type="button"
            className="btn-icon tree-error-retry"
            title="Retry"
            aria-label={`Retry loading ${node.label}`}
            tabIndex={tabIndex}
            onClick={(event) => {
              event.stopPropagation();
              retry();
            }}
          >
            <RotateCw size={13} />
          </button>
        </>
      )}
    </StandInRow>
  );
}
