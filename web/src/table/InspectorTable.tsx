// The plain table every inspector panel lists its rows in: a sticky header, one row per entry,
// and the panel's empty text in one centred cell when there are none.
// Invariant: cells hold text from the database as React children only.
import type { ReactNode } from 'react';

export interface HeaderCell {
  label: string;
  /** A fixed width in pixels; the others share what is left. */
  width?: number;
}

interface InspectorTableProps {
  headers: readonly HeaderCell[];
  /** Shown in place of the rows when there are none. */
  emptyText: string;
  rows: ReactNode[];
}

export function InspectorTable({ headers, emptyText, rows }: InspectorTableProps) {
  return (
    <table className="tv-table">
      <thead>
        <tr>
          {headers.map(({ label, width }) => (
            <th key={label} style={width === undefined ? undefined : { width }}>
              {label}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.length > 0 ? (
          rows
        ) : (
          <tr>
            <td className="tv-empty" colSpan={headers.length}>
              {emptyText}
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );
}

/** A button in a cell that opens another table; its text is that table's name as the catalog gives it. */
export function TableLink({ text, title, onOpen }: { text: string; title: string; onOpen: () => void }) {
  return (
    <button type="button" className="tv-link" title={title} onClick={onOpen}>
      {text}
    </button>
  );
}
