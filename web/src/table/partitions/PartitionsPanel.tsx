// The Partitions section of a partitioned table's structure: its direct partitions from the
// schema's listing as a sortable, filterable table of row estimates, sizes and shares, with warnings
// for rows in the default partition and for skewed sizes; a double-click opens a partition.
// Invariant: names and bounds from the catalog are rendered as text only.
import { AlertTriangle, ArrowDown, ArrowUp, ChevronsUpDown, GitBranch } from 'lucide-react';
import { useMemo, useState } from 'react';
import { ViewLoading } from '../../components/ViewStatus';
import { api } from '../../lib/api';
import type { TableInfo } from '../../lib/records';
import { tableStructureTabId } from '../../lib/tabIds';
import { tabStore } from '../../lib/tabStore';
import { useCommandAnswer } from '../../lib/useCommandAnswer';
import { FilterField } from '../../components/ColumnFilterField';
import { formatSubTab } from '../subTab';
import {
  filterPartitions,
  formatPartitionBytes,
  formatRowEstimate,
  formatShare,
  nextSort,
  partitionRows,
  sortPartitions,
  summarise,
  type PartitionRow,
  type PartitionSortKey,
  type SortDirection,
} from './partitionRows';
import './PartitionsPanel.css';

export interface PartitionsPanelProps {
  connectionId: string;
  connectionColor: string;
  database: string;
  schema: string;
  parent: string;
}

const columns: { key: PartitionSortKey; label: string; width: string; numeric?: boolean }[] = [
  { key: 'name', label: 'Name', width: '28%' },
  { key: 'bound', label: 'Bound', width: '26%' },
  { key: 'rows', label: 'Rows', width: '12%', numeric: true },
  { key: 'bytes', label: 'Size', width: '12%', numeric: true },
  { key: 'pct', label: '% of total', width: '22%' },
];

function SortIcon({ active, direction }: { active: boolean; direction: SortDirection }) {
  if (!active) return <ChevronsUpDown size={12} className="pp-sort-idle" aria-hidden="true" />;
  return direction === 'asc' ? <ArrowUp size={12} aria-hidden="true" /> : <ArrowDown size={12} aria-hidden="true" />;
}

function Warnings({ defaultWithRows, skewedLargest }: { defaultWithRows: PartitionRow | null; skewedLargest: PartitionRow | null }) {
  if (!defaultWithRows && !skewedLargest) return null;
  return (
    <div className="pp-warnings" role="status">
      {defaultWithRows && (
        <div className="pp-warning">
          <AlertTriangle size={14} aria-hidden="true" />
          <span>
            Default partition <code>{defaultWithRows.name}</code> holds <b>{defaultWithRows.rows.toLocaleString()}</b> rows. Likely a missing explicit bound.
          </span>
        </div>
      )}
      {skewedLargest && (
        <div className="pp-warning">
          <AlertTriangle size={14} aria-hidden="true" />
          <span>
            Largest partition <code>{skewedLargest.name}</code> is <b>{formatPartitionBytes(skewedLargest.bytes)}</b> — sizes are skewed.
          </span>
        </div>
      )}
    </div>
  );
}

function PartitionLine({ row, greatestBytes, onOpen }: { row: PartitionRow; greatestBytes: number; onOpen: () => void }) {
  const strategy = row.entry.partition_strategy;
  const fill = Math.max((row.bytes / greatestBytes) * 100, 0.5);
  return (
    <tr className={row.warning ? 'pp-row pp-row-warning' : 'pp-row'} title="Double-click to open" onDoubleClick={onOpen}>
      <td className="pp-name">
        {row.subPartitioned && <GitBranch size={12} className="pp-sub-icon" aria-label="Sub-partitioned" />}
        <span>{row.name}</span>
        {strategy && <span className={`pp-chip pp-chip-${strategy}`}>{strategy}</span>}
      </td>
      <td>{row.isDefault ? <span className="pp-chip pp-chip-default">DEFAULT</span> : row.bound !== null ? <code>{row.bound}</code> : '—'}</td>
      <td className="pp-number">{formatRowEstimate(row.rows)}</td>
      <td className="pp-number">{formatPartitionBytes(row.bytes)}</td>
      <td>
        <span className="pp-share">
          <span className="pp-share-track">
            <span className="pp-share-fill" style={{ width: `${fill}%` }} />
          </span>
          <span className="pp-share-text">{formatShare(row.share)}</span>
        </span>
      </td>
    </tr>
  );
}

function PartitionsTable(props: PartitionsPanelProps & { listing: TableInfo[] }) {
  const { connectionId, connectionColor, database, schema, parent, listing } = props;
  const [filter, setFilter] = useState('');
  const [sort, setSort] = useState<{ key: PartitionSortKey; direction: SortDirection }>({ key: 'bytes', direction: 'desc' });
  const all = useMemo(() => partitionRows(listing, schema, parent), [listing, schema, parent]);
  const summary = useMemo(() => summarise(all), [all]);
  const filtered = filterPartitions(all, filter);
  const shown = sortPartitions(filtered, sort.key, sort.direction);

  // The id of the explorer's partitions entry and "View Schema", so a partition open there is
  // activated rather than opened a second time.
  const open = (row: PartitionRow) =>
    tabStore.getState().openTab({
      id: tableStructureTabId(connectionId, database, schema, row.name),
      type: 'table',
      title: row.name,
      connectionId,
      connectionColor,
      database,
      schema,
      table: row.name,
      subTab: row.subPartitioned ? formatSubTab('schema', 'partitions') : 'data',
    });

  return (
    <>
      <Warnings defaultWithRows={summary.defaultWithRows} skewedLargest={summary.skewed ? summary.largest : null} />
      <div className="pp-toolbar">
        <FilterField value={filter} onChange={setFilter} placeholder="Filter by name or bound…" label="Filter partitions" clearLabel="Clear partition filter" />
        {filtered.length < all.length && <span className="pp-count">{`${filtered.length} of ${all.length}`}</span>}
      </div>
      <div className="pp-scroll">
        <table className="pp-table">
          <thead>
            <tr>
              {columns.map(({ key, label, width, numeric }) => (
                <th
                  key={key}
                  style={{ width }}
                  className={numeric ? 'pp-number' : undefined}
                  aria-sort={sort.key === key ? (sort.direction === 'asc' ? 'ascending' : 'descending') : undefined}
                >
                  <button type="button" className="pp-sort" onClick={() => setSort((current) => nextSort(current, key))}>
                    {label}
                    <SortIcon active={sort.key === key} direction={sort.direction} />
                  </button>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.length > 0 ? (
              shown.map((row) => <PartitionLine key={row.name} row={row} greatestBytes={summary.greatestBytes} onOpen={() => open(row)} />)
            ) : (
              <tr>
                <td className="pp-empty" colSpan={columns.length}>
                  No matching partitions.
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </>
  );
}

export function PartitionsPanel(props: PartitionsPanelProps) {
  const { connectionId, database, schema, parent } = props;
  const { value: listing, loading, error } = useCommandAnswer(() => api.listTables(connectionId, database, schema), [connectionId, database, schema]);
  const name = `${schema}.${parent}`;

  let content;
  if (loading) {
    content = <ViewLoading text="Loading partitions…" />;
  } else if (error !== null || listing === null) {
    content = <pre className="view-status pp-error">{error}</pre>;
  } else {
    const entry = listing.find((table) => table.name === parent && table.schema === schema);
    if (!entry) {
      content = (
        <div className="view-status">
          <AlertTriangle size={24} aria-hidden="true" />
          {`Could not find table ${name}.`}
        </div>
      );
    } else if (!entry.partition_strategy || !listing.some((table) => table.parent_table === name)) {
      content = (
        <div className="view-status">
          <GitBranch size={24} aria-hidden="true" />
          {`${name} is not a partitioned table.`}
        </div>
      );
    } else {
      content = <PartitionsTable {...props} listing={listing} />;
    }
  }
  return <div className="partitions-panel">{content}</div>;
}
