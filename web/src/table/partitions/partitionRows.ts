// The partitions of one partitioned table as the panel lists them, from its schema's listing: their
// shares of the whole, the two warnings (a default partition holding rows, one partition far larger
// than the median) and the panel's filtering, sorting and number formats.
// Invariant: the summary and the bar scale describe all partitions, whatever the filter shows.
import { hasPartitionSkew } from '../../explorer/partitions';
import type { TableInfo } from '../../lib/records';

export interface PartitionRow {
  entry: TableInfo;
  name: string;
  bound: string | null;
  rows: number;
  bytes: number;
  /** Percent of all partitions' bytes (or rows, where no partition reports a size). */
  share: number;
  isDefault: boolean;
  subPartitioned: boolean;
  /** A default partition that holds rows. */
  warning: boolean;
}

export interface PartitionSummary {
  largest: PartitionRow | null;
  skewed: boolean;
  defaultWithRows: PartitionRow | null;
  /** The bar scale: the largest size, at least 1. */
  greatestBytes: number;
}

export type PartitionSortKey = 'name' | 'bound' | 'rows' | 'bytes' | 'pct';
export type SortDirection = 'asc' | 'desc';

const qualified = (schema: string, name: string) => `${schema}.${name}`;

/** The direct partitions of `schema`.`parent`, in listing order. */
export function partitionRows(listing: readonly TableInfo[], schema: string, parent: string): PartitionRow[] {
  const parentName = qualified(schema, parent);
  const parents = new Set(listing.map((entry) => entry.parent_table).filter((name): name is string => Boolean(name)));
  const partitions = listing.filter((entry) => entry.parent_table === parentName);
  const totalBytes = partitions.reduce((sum, entry) => sum + (entry.total_bytes ?? 0), 0);
  const totalRows = partitions.reduce((sum, entry) => sum + (entry.row_count_estimate ?? 0), 0);
  return partitions.map((entry) => {
    const rows = entry.row_count_estimate ?? 0;
    const bytes = entry.total_bytes ?? 0;
    const share = totalBytes > 0 ? bytes / totalBytes : totalRows > 0 ? rows / totalRows : 0;
    const isDefault = entry.is_default_partition === true;
    return {
      entry,
      name: entry.name,
      bound: entry.partition_bound ?? null,
      rows,
      bytes,
      share: share * 100,
      isDefault,
      subPartitioned: parents.has(qualified(entry.schema, entry.name)),
      warning: isDefault && rows > 0,
    };
  });
}

export function summarise(rows: readonly PartitionRow[]): PartitionSummary {
  let largest: PartitionRow | null = null;
  for (const row of rows) if (row.bytes > 0 && (largest === null || row.bytes > largest.bytes)) largest = row;
  const firstDefault = rows.find((row) => row.isDefault) ?? null;
  return {
    largest,
    skewed: hasPartitionSkew(rows.map((row) => row.entry)),
    defaultWithRows: firstDefault && firstDefault.rows > 0 ? firstDefault : null,
    greatestBytes: Math.max(1, ...rows.map((row) => row.bytes)),
  };
}

export function filterPartitions(rows: readonly PartitionRow[], filter: string): PartitionRow[] {
  const needle = filter.trim().toLowerCase();
  return rows.filter((row) => row.name.toLowerCase().includes(needle) || (row.bound ?? '').toLowerCase().includes(needle));
}

const compareText = (a: string, b: string) => a.localeCompare(b);

const comparators: Record<PartitionSortKey, (a: PartitionRow, b: PartitionRow) => number> = {
  name: (a, b) => compareText(a.name, b.name),
  bound: (a, b) => compareText(a.bound ?? '', b.bound ?? ''),
  rows: (a, b) => a.rows - b.rows,
  bytes: (a, b) => a.bytes - b.bytes,
  pct: (a, b) => a.share - b.share,
};

/** A sorted copy; ties keep listing order. */
export function sortPartitions(rows: readonly PartitionRow[], key: PartitionSortKey, direction: SortDirection): PartitionRow[] {
  const compare = comparators[key];
  const sign = direction === 'desc' ? -1 : 1;
  return [...rows].sort((a, b) => sign * compare(a, b));
}

/** The direction a header click gives: the current key reverses, another key starts on its natural one. */
export function nextSort(current: { key: PartitionSortKey; direction: SortDirection }, clicked: PartitionSortKey) {
  if (clicked === current.key) return { key: clicked, direction: current.direction === 'asc' ? 'desc' : 'asc' } as const;
  return { key: clicked, direction: clicked === 'name' || clicked === 'bound' ? 'asc' : 'desc' } as const;
}

export function formatRowEstimate(rows: number | null | undefined): string {
  return rows === null || rows === undefined || rows < 0 ? '—' : rows.toLocaleString();
}

const partitionUnits = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatPartitionBytes(bytes: number): string {
  if (bytes <= 0) return '—';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < partitionUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = value < 10 && unit > 0 ? value.toFixed(1) : String(Math.round(value));
  return `${number} ${partitionUnits[unit]}`;
}

/** The share with one decimal below 10 percent, none from there. */
export function formatShare(share: number): string {
  return `${share < 10 ? share.toFixed(1) : share.toFixed(0)}%`;
}
