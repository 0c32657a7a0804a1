// Exporting to a file: the path from the shell's save dialog, the backend's export command, and the
// toasts that report the outcome. Invariant: every row written is read by the backend from the
// database (or is a complete result already on screen), so pending grid edits are never exported.
import { api } from '../../lib/api';
import { errorText } from '../../lib/connectionErrors';
import type { QueryResult } from '../../lib/records';
import { getShell } from '../../lib/shell';
import { toastStore } from '../../lib/toastStore';
import { exportDialogOptions, formatLabel, type ExportFormat } from './exportFormats';

const toast = (message: string, type?: 'success' | 'info' | 'error') => toastStore.getState().addToast(message, type);

/** The chosen path, or null when the user cancelled (or no shell can ask). */
async function askPath(baseName: string, format: ExportFormat): Promise<string | null> {
  const shell = getShell();
  if (!shell) return null;
  return shell.dialog.save(exportDialogOptions(baseName, format));
}

const warningOf = (answer: unknown) => (typeof answer === 'string' && answer !== '' ? answer : null);

export interface TableExportSource {
  connectionId: string;
  database: string;
  schema: string;
  table: string;
  /** The grid's applied filter, or null. */
  filter: string | null;
}

/** Every row of the table that matches the filter; the grid's sort and column layout do not apply. */
export async function exportTable(source: TableExportSource, format: ExportFormat): Promise<void> {
  try {
    const path = await askPath(source.table, format);
    if (path === null) return;
    const request = {
      connection_id: source.connectionId,
      database: source.database,
      schema: source.schema,
      table: source.table,
      format,
      filter: source.filter,
    };
    const warning = warningOf(await api.exportTableToFile(request, path));
    toast(`Exported ${source.table} as ${formatLabel(format)}`);
    if (warning) toast(warning, 'info');
  } catch (failure) {
    toast(errorText(failure), 'error');
  }
}

export interface LastExecuted {
  sql: string;
  database: string;
}

/**
 * A result the backend cut short is exported by running its statement again on the backend, which
 * streams every row (and refuses a statement that writes); a complete result is written as shown.
 */
export async function exportQueryResult(connectionId: string, result: QueryResult, lastExecuted: LastExecuted | null, format: ExportFormat): Promise<void> {
  const label = formatLabel(format);
  try {
    const path = await askPath('query_result', format);
    if (path === null) return;
    if (result.total_rows != null && lastExecuted) {
      toast(`Exporting all ${result.total_rows.toLocaleString()} rows…`, 'info');
      const request = { connection_id: connectionId, database: lastExecuted.database, sql: lastExecuted.sql, format, table_name: null };
      const answer = await api.exportQueryToFile(request, path);
      toast(`Exported all ${answer.rows.toLocaleString()} rows as ${label}`);
      if (answer.warning) toast(answer.warning, 'info');
      return;
    }
    const request = { columns: result.columns, rows: result.rows, format, table_name: null, connection_id: connectionId };
    const warning = warningOf(await api.exportQueryResultToFile(request, path));
    toast(`Exported query result as ${label}`);
    if (warning) toast(warning, 'info');
  } catch (failure) {
    toast(errorText(failure), 'error');
  }
}
