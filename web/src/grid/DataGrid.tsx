// A table's rows, 50 to a page, sorted and filtered by the database and edited as one change set.
// Invariant: the inputs are the table view's contract; a change of `structureVersion` means the
// table's columns, keys or rows changed behind the grid's back.

export interface DataGridProps {
  tabId: string;
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  /** Hides the table name at the left of the toolbar (the table view shows it in its header). */
  hideTitle?: boolean;
  /** The grid is on screen: its tab is the active one and its data mode is shown. */
  isActive?: boolean;
  /** Raised by the table view when the table's structure or its data version changes. */
  structureVersion?: number;
}

// The rows are not shown yet: a marked empty slot in the grid's place.
export function DataGrid(_props: DataGridProps) {
  return <div className="data-grid-container data-grid-empty-slot" data-testid="data-grid-slot" />;
}
