// Jumping from one table's structure to a related table's: the target opens (or, already open,
// moves) to its Columns section. Invariant: the tab id is the table's own data-tab id, so the jump
// never opens a second tab for a table that is already open.
import { tableTabId } from '../lib/tabIds';
import { tabStore } from '../lib/tabStore';
import { formatSubTab } from './subTab';

export interface ConnectionDatabase {
  connectionId: string;
  connectionColor: string;
  database: string;
}

export function openRelatedTable({ connectionId, connectionColor, database }: ConnectionDatabase, schema: string, table: string): void {
  tabStore.getState().openTab({
    id: tableTabId(connectionId, database, schema, table),
    type: 'table',
    title: table,
    connectionId,
    connectionColor,
    database,
    schema,
    table,
    subTab: formatSubTab('schema', 'columns'),
  });
}
