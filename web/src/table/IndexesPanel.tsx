// The Indexes section: each index with its columns in index order, uniqueness and method.
import type { IndexInfo } from '../lib/records';
import { InspectorTable, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [{ label: 'Name' }, { label: 'Columns' }, { label: 'Unique', width: 80 }, { label: 'Type', width: 100 }];

export function IndexesPanel({ indexes }: { indexes: readonly IndexInfo[] }) {
  const rows = indexes.map((index, position) => (
    <tr key={position}>
      <td className="tv-name">{index.name}</td>
      <td className="tv-type">{index.columns.join(', ')}</td>
      <td>{index.is_unique ? 'YES' : 'NO'}</td>
      <td className="tv-type">{index.index_type}</td>
    </tr>
  ));
  return <InspectorTable headers={headers} emptyText="No indexes" rows={rows} />;
}
