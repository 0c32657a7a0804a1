// "Copy as SQL": every shown row as an INSERT statement on the clipboard, reported in a toast.
// Invariant: a clipboard failure is reported as "Copy failed: …", never thrown to the caller.
import { errorText } from '../../lib/connectionErrors';
import type { ColumnInfo, DbType } from '../../lib/records';
import { toastStore } from '../../lib/toastStore';
import type { ShownRow } from '../shownRows';
import { writeClipboardText } from './clipboard';
import { insertStatementsForRows } from './insertStatement';

export async function copyRowsAsSql(
  kind: DbType | undefined,
  schema: string,
  table: string,
  columns: readonly ColumnInfo[],
  rows: readonly ShownRow[],
): Promise<void> {
  const statements = insertStatementsForRows(kind, schema, table, columns, rows);
  const { addToast } = toastStore.getState();
  try {
    await writeClipboardText(statements.join('\n'));
  } catch (error) {
    addToast(`Copy failed: ${errorText(error)}`, 'error');
    return;
  }
  addToast(`Copied ${statements.length} INSERT statement${statements.length === 1 ? '' : 's'}`, 'success');
}
