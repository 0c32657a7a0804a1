// The Foreign Keys section: the table's outgoing keys, one row per column pair, each target a link
// to the referenced table. Invariant: a key names no schema for its target, so the target opens in
// this table's own schema.
import type { ForeignKeyInfo } from '../lib/records';
import { InspectorTable, TableLink, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [
  { label: 'Name' },
  { label: 'Column' },
  { label: 'References' },
  { label: 'ON DELETE', width: 110 },
  { label: 'ON UPDATE', width: 110 },
];

interface ForeignKeysPanelProps {
  foreignKeys: readonly ForeignKeyInfo[];
  onOpenTable: (table: string) => void;
}

export function ForeignKeysPanel({ foreignKeys, onOpenTable }: ForeignKeysPanelProps) {
  const rows = foreignKeys.map((key, position) => (
    <tr key={position}>
      <td className="tv-name">{key.name}</td>
      <td className="tv-type">{key.column}</td>
      <td>
        <TableLink text={`${key.referenced_table}.${key.referenced_column}`} title="Open target table" onOpen={() => onOpenTable(key.referenced_table)} />
      </td>
      <td>{key.on_delete}</td>
      <td>{key.on_update}</td>
    </tr>
  ));
  return <InspectorTable headers={headers} emptyText="No outgoing foreign keys" rows={rows} />;
}
