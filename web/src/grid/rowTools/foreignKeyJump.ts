// The jump along a foreign key: opens (or activates) the referenced table's data tab with a one-shot
// filter on the referenced column. Invariant: the tab id is the referenced table's own data-tab id,
// so a jump to a table that is already open re-filters that tab instead of adding one.
import type { CellValue, DbType, ForeignKeyInfo } from '../../lib/records';
import { tabStore } from '../../lib/tabStore';
import { tableTabId } from '../../lib/tabIds';

/** Where the grid's rows come from. */
export interface GridPlace {
  connectionId: string;
  /** The connection's colour; empty when it has none. */
  connectionColor: string;
  database: string;
  schema: string;
  table: string;
  kind: DbType | undefined;
}

const defaultConnectionColor = '#6398ff';

export function foreignKeyJumpLabel(foreignKey: ForeignKeyInfo, value: CellValue): string {
  return `Jump to ${foreignKey.referenced_table}.${foreignKey.referenced_column} = ${JSON.stringify(value)}`;
}

export function openForeignKeyTarget(place: GridPlace, foreignKey: ForeignKeyInfo, value: CellValue): void {
  const table = foreignKey.referenced_table;
  tabStore.getState().openTab({
    id: tableTabId(place.connectionId, place.database, place.schema, table),
    type: 'table',
    title: `${place.schema}.${table}`,
    connectionId: place.connectionId,
    connectionColor: place.connectionColor || defaultConnectionColor,
    database: place.database,
    schema: place.schema,
    table,
    subTab: 'data',
    initialFilter: { column: foreignKey.referenced_column, value, nonce: Date.now() },
  });
}
