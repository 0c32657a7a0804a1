// Opening a query console from anywhere a database or a table is shown (the explorer, the table
// view). Invariant: every call opens another tab, titled after the table or else the database;
// the tab store numbers repeated titles.
import { queryTabId } from './tabIds';
import { tabStore } from './tabStore';

export function openQueryTab(connectionId: string, connectionColor: string, database: string, table?: string): void {
  tabStore.getState().openTab({
    id: queryTabId(connectionId, database, Date.now(), table),
    type: 'query',
    title: `Query - ${table ?? database}`,
    connectionId,
    connectionColor,
    database,
    schema: '',
  });
}
