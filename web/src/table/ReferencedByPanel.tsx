// The References section: other tables' foreign keys that point at this table, each source a link
// to the referencing table in its own schema.
import type { ReferencedByInfo } from '../lib/records';
import { InspectorTable, TableLink, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [
  { label: 'Constraint' },
  { label: 'Referencing Table' },
  { label: 'Their Column' },
  { label: 'Our Column' },
  { label: 'ON DELETE', width: 110 },
  { label: 'ON UPDATE', width: 110 },
];

interface ReferencedByPanelProps {
  references: readonly ReferencedByInfo[];
  onOpenTable: (schema: string, table: string) => void;
}

export function ReferencedByPanel({ references, onOpenTable }: ReferencedByPanelProps) {
  const rows = references.map((reference, position) => (
    <tr key={position}>
      <td className="tv-name">{reference.constraint_name}</td>
      <td>
        <TableLink
          text={`${reference.referencing_schema}.${reference.referencing_table}`}
          title="Open referencing table"
          onOpen={() => onOpenTable(reference.referencing_schema, reference.referencing_table)}
        />
      </td>
      <td className="tv-type">{reference.referencing_column}</td>
      <td className="tv-type">{reference.referenced_column}</td>
      <td>{reference.on_delete}</td>
      <td>{reference.on_update}</td>
    </tr>
  ));
  return <InspectorTable headers={headers} emptyText="Nothing references this table" rows={rows} />;
}
