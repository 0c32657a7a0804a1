// The Constraints section: the rows derived from the listings, each kind as a coloured badge.
// Invariant: the rows are the same list the strip counts.
import type { ConstraintRow } from './constraints';
import { InspectorTable, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [{ label: 'Type', width: 130 }, { label: 'Name' }, { label: 'Definition' }];

const badgeClass = (type: ConstraintRow['type']) => `tv-badge tv-badge-c tv-badge-c-${type.toLowerCase().replace(/ /g, '-')}`;

export function ConstraintsPanel({ constraints }: { constraints: readonly ConstraintRow[] }) {
  const rows = constraints.map((constraint, index) => (
    <tr key={index}>
      <td>
        <span className={badgeClass(constraint.type)}>{constraint.type}</span>
      </td>
      <td className="tv-name">{constraint.name}</td>
      <td className="tv-type">{constraint.definition}</td>
    </tr>
  ));
  return (
    <>
      <InspectorTable headers={headers} emptyText="No constraints" rows={rows} />
      <p className="tv-note">CHECK constraints aren't surfaced yet — view DDL to see them.</p>
    </>
  );
}
