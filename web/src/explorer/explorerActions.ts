// What the explorer does to a node besides expanding it: the tabs it opens and the confirmations
// of its destructive actions (drop, truncate, deleting a saved connection).
// Invariant: a confirmation's action rejects with one sentence that begins "Couldn't" and ends
// with the backend's text unchanged, and does nothing else on failure, so the confirmation dialog
// can show it and offer a retry.
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import { connectionStore } from '../lib/connectionStore';
import { isPostgresFamily } from '../lib/dialect';
import { openQueryTab } from '../lib/openQueryTab';
import type { ConnectionConfig, DbType } from '../lib/records';
import { activityTabId, ddlTabId, erdTabId, functionDdlTabId, queryStatsTabId, rolesTabId, tableStructureTabId, tableTabId } from '../lib/tabIds';
import { tabStore, type Tab } from '../lib/tabStore';
import { toastStore } from '../lib/toastStore';
import { schemaFolders, type ExplorerNode } from './explorerNode';
import { cascadedTables, childrenAmong, truncateQuestion, type CascadeFinding, type ChildListing } from './truncateCascade';

export { openQueryTab };

/** The tab colour of a connect's activity tab when the connection has none. */
const defaultActivityColor = '#5284e0';

/** An open question before a destructive action; `action` rejects to keep it open. */
export interface PendingConfirm {
  title: string;
  confirmLabel?: string;
  message: string;
  action: () => Promise<void>;
}

interface ObjectNode {
  connectionId: string;
  connectionColor: string;
  database: string;
  schema: string;
  tableName: string;
}

/** The node's object fields, or null for a node without a table name. */
function objectOf(node: ExplorerNode): ObjectNode | null {
  if (!node.tableName) return null;
  return {
    connectionId: node.connectionId,
    connectionColor: node.connectionColor ?? '',
    database: node.database ?? '',
    schema: node.schema ?? '',
    tableName: node.tableName,
  };
}

/** A root dialog's hand-over of one table: the alter-table dialog, later the import dialog. */
export type TableHandOver = (connectionId: string, connectionColor: string, database: string, schema: string, tableName: string) => void;

/** Hands the node's table to a root dialog; nothing for a node without a table name. */
export function handOverTable(node: ExplorerNode, handOver: TableHandOver | undefined): void {
  const object = objectOf(node);
  if (object && handOver) handOver(object.connectionId, object.connectionColor, object.database, object.schema, object.tableName);
}

/** "schema.table" where the database and the schema share a name (the MySQL family), else all three. */
export function tableTabTitle(database: string, schema: string, table: string): string {
  return database === schema ? `${schema}.${table}` : `${database}.${schema}.${table}`;
}

/** Runs a destructive step; a failure becomes "Couldn't {what}: {the backend's text}". */
async function attempt(what: string, step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch (failure) {
    throw new Error(`Couldn't ${what}: ${errorText(failure)}`);
  }
}

/** A table tab of the object under `id`, without its sub-view. */
function objectTab({ connectionId, connectionColor, database, schema, tableName }: ObjectNode, id: string, title: string): Tab {
  return { id, type: 'table', title, connectionId, connectionColor, database, schema, table: tableName };
}

/** The data tab of a table or view (a click, Enter, a double click, "Open Table"). */
export function openTableTab(node: ExplorerNode): void {
  const object = objectOf(node);
  if (!object) return;
  const { connectionId, database, schema, tableName } = object;
  const id = tableTabId(connectionId, database, schema, tableName);
  tabStore.getState().openTab(objectTab(object, id, tableTabTitle(database, schema, tableName)));
}

/** The table's second tab, on its structure ("schema") or its partitions ("schema:partitions"). */
export function openStructureTab(node: ExplorerNode, subTab: 'schema' | 'schema:partitions'): void {
  const object = objectOf(node);
  if (!object) return;
  const { connectionId, database, schema, tableName } = object;
  const id = tableStructureTabId(connectionId, database, schema, tableName);
  tabStore.getState().openTab({ ...objectTab(object, id, tableName), subTab });
}

/** The DDL tab of a table, view or function. */
export function openDdlTab(node: ExplorerNode): void {
  const object = objectOf(node);
  if (!object) return;
  const { connectionId, connectionColor, database, schema, tableName } = object;
  const isFunction = node.type === 'function';
  tabStore.getState().openTab({
    id: (isFunction ? functionDdlTabId : ddlTabId)(connectionId, database, schema, tableName),
    type: 'ddl',
    title: isFunction ? `DDL: ${tableName}()` : `DDL: ${tableName}`,
    connectionId,
    connectionColor,
    database,
    schema,
    table: tableName,
    objectType: isFunction ? 'FUNCTION' : node.type === 'view' ? 'VIEW' : 'TABLE',
  });
}

/** The diagram tab of the node's schema (a schema or its "Tables" folder). */
export function openErdTab(node: ExplorerNode): void {
  const database = node.database ?? '';
  const schema = node.schema ?? '';
  tabStore.getState().openTab({
    id: erdTabId(node.connectionId, database, schema),
    type: 'erd',
    title: `ERD: ${schema}`,
    connectionId: node.connectionId,
    connectionColor: node.connectionColor ?? '',
    database,
    schema,
  });
}

export function openQueryTabOnTable(node: ExplorerNode): void {
  const object = objectOf(node);
  if (object) openQueryTab(object.connectionId, object.connectionColor, object.database, object.tableName);
}

/** The folder a table (a partition too) or view is listed in, as the node that reloads it. */
export function folderNodeOf(node: ExplorerNode): ExplorerNode {
  const [tables, views] = schemaFolders({
    connectionId: node.connectionId,
    connectionColor: node.connectionColor,
    database: node.database ?? '',
    schema: node.schema ?? '',
  });
  return node.type === 'view' ? views : tables;
}

/**
 * Dropping a table, partition or view. After the drop the listing folder must show the object gone:
 * `reloadFolder` is given the folder's node.
 */
export function dropConfirmation(node: ExplorerNode, reloadFolder: (folder: ExplorerNode) => void): PendingConfirm | null {
  const object = objectOf(node);
  if (!object) return null;
  const { connectionId, database, schema, tableName } = object;
  const objectType = node.type === 'view' ? 'VIEW' : 'TABLE';
  const kind = objectType.toLowerCase();
  return {
    title: `Drop ${objectType}`,
    message: `Are you sure you want to drop ${kind} "${schema}.${tableName}"? This action cannot be undone.`,
    action: async () => {
      await attempt(`drop ${kind} "${schema}.${tableName}"`, () =>
        api.dropObject({
          connection_id: connectionId,
          database,
          schema,
          object_name: tableName,
          object_type: objectType,
        }),
      );
      toastStore.getState().addToast(`Dropped ${kind} ${schema}.${tableName}`, 'success');
      reloadFolder(folderNodeOf(node));
    },
  };
}

const catalogSchemas = new Set(['pg_catalog', 'information_schema']);

/** Inheritance children by parent in every schema of `database`; CockroachDB has no inheritance. */
async function inheritanceChildren(kind: DbType | undefined, connectionId: string, database: string): Promise<ChildListing> {
  if (kind !== 'postgres') return () => [];
  const schemas = await api.listSchemas(connectionId, database);
  const listings = await Promise.all(schemas.filter(({ name }) => !catalogSchemas.has(name)).map(({ name }) => api.listTables(connectionId, database, name)));
  return childrenAmong(listings.flat());
}

/** What a truncate on a connection of `kind` empties besides its table; null where it empties only that. */
async function truncateCascade(kind: DbType | undefined, { connectionId, database, schema, tableName }: ObjectNode): Promise<CascadeFinding | null> {
  if (!isPostgresFamily(kind)) return null;
  try {
    const listing = (refSchema: string, refTable: string) => api.listReferencedBy(connectionId, database, refSchema, refTable);
    const children = await inheritanceChildren(kind, connectionId, database);
    return { tables: await cascadedTables({ schema, table: tableName }, listing, children) };
  } catch (failure) {
    return { failure: errorText(failure) };
  }
}

/**
 * Deleting every row of a table, on a connection of `kind`; the question names the tables that the
 * truncate also empties. The tree and open grids are left to reload by themselves.
 */
export async function truncateConfirmation(node: ExplorerNode, kind: DbType | undefined): Promise<PendingConfirm | null> {
  const object = objectOf(node);
  if (!object) return null;
  const { connectionId, database, schema, tableName } = object;
  return {
    title: 'Truncate Table',
    message: truncateQuestion(schema, tableName, await truncateCascade(kind, object)),
    action: async () => {
      await attempt(`truncate table "${schema}.${tableName}"`, () =>
        api.truncateTable({ connection_id: connectionId, database, schema, table_name: tableName }),
      );
      toastStore.getState().addToast(`Truncated ${schema}.${tableName}`, 'success');
    },
  };
}

/** Deleting a saved connection: the store closes it and its tabs as well. */
export function deleteConnectionConfirmation(config: ConnectionConfig): PendingConfirm {
  const label = config.name || config.database;
  return {
    title: 'Delete Connection',
    confirmLabel: 'Delete',
    message: `Delete "${label}"? This action cannot be undone.`,
    action: () => attempt(`delete connection "${label}"`, () => connectionStore.getState().removeConnection(config.id)),
  };
}

/** The tab fields every monitoring tab of a connection node carries. */
function monitoringTab(node: ExplorerNode, id: string, type: string, title: string, database = ''): Tab {
  return { id, type, title: `${title}: ${node.label}`, connectionId: node.connectionId, connectionColor: node.connectionColor ?? '', database, schema: '' };
}

/** "Server Activity": a new activity tab each time. */
export function openActivityTab(node: ExplorerNode): void {
  tabStore.getState().openTab(monitoringTab(node, activityTabId(node.connectionId, Date.now()), 'activity', 'Activity', node.database ?? ''));
}

/** "Query Statistics": a new statistics tab each time. */
export function openQueryStatsTab(node: ExplorerNode): void {
  tabStore.getState().openTab(monitoringTab(node, queryStatsTabId(node.connectionId, Date.now()), 'querystats', 'Query Stats'));
}

/** "Manage Roles": the connection's one roles tab. */
export function openRolesTab(node: ExplorerNode): void {
  tabStore.getState().openTab(monitoringTab(node, rolesTabId(node.connectionId), 'roles', 'Roles'));
}

/** The activity tab a successful connect opens, or activates when it is open already. */
export function openConnectActivityTab(config: ConnectionConfig): void {
  tabStore.getState().openTab({
    id: activityTabId(config.id),
    type: 'activity',
    title: `Activity: ${config.name || config.database}`,
    connectionId: config.id,
    connectionColor: config.color || defaultActivityColor,
    database: config.database,
    schema: '',
  });
}
