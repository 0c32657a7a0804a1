// The row under a node without children: "(empty)". It takes part in the tree's focus like a node
// row, and activating it does nothing.
// Invariant: the caller gives it an id from nodeIds.ts, unique to the node it stands under.
import { StandInRow } from './StandInRow';

export interface TreeEmptyRowProps {
  id: string;
  depth: number;
  level: number;
}

const ignore = () => {};
const inertHandle = { expandable: false, expanded: false, toggle: ignore, activate: ignore, openMenu: ignore };

export function TreeEmptyRow({ id, depth, level }: TreeEmptyRowProps) {
  return (
    <StandInRow id={id} handle={inertHandle} className="tree-empty" label="(empty)" depth={depth} level={level}>
      {() => '(empty)'}
    </StandInRow>
  );
}
