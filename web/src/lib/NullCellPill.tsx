// The grid's drawing of an absent value: a muted "NULL" pill, so NULL never reads as the text "NULL".
// Invariant: used only for absent values; placeholders such as "auto" keep the default renderer.
import './NullCellPill.css';

export function NullCellPill() {
  return <span className="cell-null-pill">NULL</span>;
}
