// The create-table dialog's state: the typed name, the column rows (each with a key of its own),
// the checks that hold the create back, the preview and the create call. Invariant: a refused
// create keeps every field as the user left it and shows why.
import { useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { CreateTableRequest } from '../lib/records';
import { useDbType } from '../lib/useDbType';
import { supportsColumnConstraints, typeListFor } from './columnTypes';
import { columnError, findDuplicateColumnNames, initialColumnRows, newColumnRow, requestColumns, unnamedRows } from './createTableRows';
import { type CreateTableColumn } from './createTableSql';

export interface CreateTableDialogProps {
  connectionId: string;
  database: string;
  schema: string;
  onClose: () => void;
  onCreated: () => void;
}

/** How the preview's top sits below the dialog's top once it is scrolled into view. */
const previewScrollMargin = 16;

export function useCreateTableDialog({ connectionId, database, schema, onClose, onCreated }: CreateTableDialogProps) {
  const kind = useDbType(connectionId);
  const [initialRows] = useState(() => initialColumnRows(kind));
  const [tableName, setTableName] = useState('');
  // Each row keeps its key, so removing one in the middle leaves the fields below it in place.
  const [entries, setEntries] = useState(() => initialRows.map((row, key) => ({ key, row })));
  const nextKey = useRef(initialRows.length);
  const rows = entries.map((entry) => entry.row);
  const [previewShown, setPreviewShown] = useState(false);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [attempted, setAttempted] = useState(false);
  const tableNameRef = useRef<HTMLInputElement>(null);
  const previewRef = useRef<HTMLPreElement>(null);

  const constraints = supportsColumnConstraints(kind);
  const types = typeListFor(kind);
  const trimmedName = tableName.trim();
  const dirty = trimmedName !== '' || JSON.stringify(rows) !== JSON.stringify(initialRows);
  const duplicates = findDuplicateColumnNames(rows);
  const unnamed = unnamedRows(kind, rows);
  const rowsError = columnError(duplicates, unnamed);
  const tableNameMissing = attempted && trimmedName === '';
  // Read from the field itself, so the message goes as soon as a name is typed.
  const shownError = tableNameMissing ? 'Table name is required' : error;

  const changeRow = (index: number, change: Partial<CreateTableColumn>) =>
    setEntries((current) => current.map((entry, at) => (at === index ? { ...entry, row: { ...entry.row, ...change } } : entry)));
  const removeRow = (index: number) => setEntries((current) => current.filter((_entry, at) => at !== index));
  const addRow = () => {
    const key = nextKey.current++;
    setEntries((current) => [...current, { key, row: newColumnRow(kind) }]);
  };

  const togglePreview = () => {
    const showing = !previewShown;
    setPreviewShown(showing);
    if (!showing) return;
    requestAnimationFrame(() => {
      const preview = previewRef.current;
      const dialog = preview?.closest<HTMLElement>('.create-table-dialog');
      if (!preview || !dialog) return;
      const offset = preview.getBoundingClientRect().top - dialog.getBoundingClientRect().top;
      dialog.scrollTo({ top: dialog.scrollTop + offset - previewScrollMargin, behavior: 'smooth' });
    });
  };

  const create = async () => {
    setAttempted(true);
    if (trimmedName === '') {
      setError(null);
      tableNameRef.current?.focus();
      return;
    }
    if (rowsError !== null) {
      // The message under the columns says what is wrong.
      setError(null);
      return;
    }
    const columns = requestColumns(rows);
    if (columns.length === 0) {
      setError('At least one column is required');
      return;
    }
    setCreating(true);
    setError(null);
    const request: CreateTableRequest = { connection_id: connectionId, database, schema, table_name: trimmedName, columns };
    try {
      await api.createTable({ ...request });
      onCreated();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setCreating(false);
    }
  };

  return {
    kind,
    tableName,
    setTableName,
    entries,
    rows,
    previewShown,
    creating,
    error: shownError,
    attempted,
    tableNameRef,
    previewRef,
    constraints,
    types,
    trimmedName,
    dirty,
    duplicates,
    unnamed,
    rowsError,
    tableNameMissing,
    changeRow,
    removeRow,
    addRow,
    togglePreview,
    create,
  };
}
