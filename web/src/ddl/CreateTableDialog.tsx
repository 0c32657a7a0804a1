// The "Create Table" dialog: a table name and its column rows, checked as the user types, the
// CREATE TABLE text on request, and one create_table request.
// Invariant: the dialog checks only the names; types, defaults and keys are the backend's to judge,
// and a refusal keeps every field as typed so the user can correct it and retry.
import { useId, useRef, useState } from 'react';
import { Eye, EyeOff, LoaderCircle, Plus, Trash2, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { CreateTableRequest } from '../lib/records';
import { useDbType } from '../lib/useDbType';
import { supportsColumnConstraints, typeListFor, typeOptions } from './columnTypes';
import {
  columnError,
  findDuplicateColumnNames,
  initialColumnRows,
  namedRows,
  newColumnRow,
  requestColumns,
  unnamedRows,
} from './createTableRows';
import { buildCreateTableSql, type CreateTableColumn } from './createTableSql';
import './CreateTableDialog.css';

export interface CreateTableDialogProps {
  connectionId: string;
  database: string;
  schema: string;
  onClose: () => void;
  onCreated: () => void;
}

/** How the preview's top sits below the dialog's top once it is scrolled into view. */
const previewScrollMargin = 16;

export function CreateTableDialog({ connectionId, database, schema, onClose, onCreated }: CreateTableDialogProps) {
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
  const titleId = useId();
  const columnsLabelId = useId();
  const columnErrorId = useId();

  const constraints = supportsColumnConstraints(kind);
  const types = typeListFor(kind);
  const trimmedName = tableName.trim();
  const dirty = trimmedName !== '' || JSON.stringify(rows) !== JSON.stringify(initialRows);
  const duplicates = findDuplicateColumnNames(rows);
  const unnamed = unnamedRows(kind, rows);
  const rowsError = columnError(duplicates, unnamed);
  const tableNameMissing = attempted && trimmedName === '';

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
      setError('Table name is required');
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

  return (
    <Dialog
      onClose={onClose}
      className="dialog create-table-dialog"
      labelledBy={titleId}
      busy={creating}
      closeOnOverlayClick={!dirty}
      initialFocusRef={tableNameRef}
    >
      <div className="dialog-header">
        <h2 id={titleId}>Create Table</h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="dialog-body">
        <div className="form-row">
          <div className="form-group">
            <label htmlFor={`${titleId}-schema`}>Schema</label>
            <input id={`${titleId}-schema`} value={`${database}.${schema}`} disabled />
          </div>
          <div className={tableNameMissing ? 'form-group form-group--error' : 'form-group'}>
            <label htmlFor={`${titleId}-name`}>Table Name</label>
            <input
              id={`${titleId}-name`}
              ref={tableNameRef}
              value={tableName}
              placeholder="my_table"
              aria-invalid={tableNameMissing || undefined}
              onChange={(event) => setTableName(event.target.value)}
            />
          </div>
        </div>
        <div className="ct-columns-section">
          <span className="form-label" id={columnsLabelId}>
            Columns
          </span>
          <div
            className={constraints ? 'ct-columns' : 'ct-columns ct-columns--bare'}
            role="group"
            aria-labelledby={columnsLabelId}
            aria-describedby={rowsError !== null ? columnErrorId : undefined}
          >
            <div className="ct-row ct-header" aria-hidden="true">
              <span>Name</span>
              <span>Type</span>
              {constraints && <span>Nullable</span>}
              <span>PK</span>
              {constraints && <span>Default</span>}
              <span />
            </div>
            {entries.map(({ key, row }, index) => {
              const label = row.name.trim() || `column ${index + 1}`;
              const invalid = duplicates.rows.has(index) || unnamed.includes(index);
              return (
                <div className="ct-row" key={key}>
                  <input
                    className={invalid ? 'ct-input ct-input--invalid' : 'ct-input'}
                    value={row.name}
                    placeholder="column_name"
                    aria-label={`Column ${index + 1} name`}
                    aria-invalid={invalid || undefined}
                    onChange={(event) => changeRow(index, { name: event.target.value })}
                  />
                  <select
                    className="ct-input"
                    value={row.data_type}
                    aria-label={`Type of ${label}`}
                    onChange={(event) => changeRow(index, { data_type: event.target.value })}
                  >
                    {typeOptions(types, row.data_type).map((option) => (
                      <option key={option.value} value={option.value}>
                        {option.label}
                      </option>
                    ))}
                  </select>
                  {constraints && (
                    <input
                      type="checkbox"
                      className="ct-check"
                      checked={row.is_nullable}
                      aria-label={`${label} nullable`}
                      onChange={(event) => changeRow(index, { is_nullable: event.target.checked })}
                    />
                  )}
                  <input
                    type="checkbox"
                    className="ct-check"
                    checked={row.is_primary_key}
                    aria-label={`${label} primary key`}
                    onChange={(event) => changeRow(index, { is_primary_key: event.target.checked })}
                  />
                  {constraints && (
                    <input
                      className="ct-input"
                      value={row.default_value}
                      placeholder="default"
                      aria-label={`${label} default value`}
                      onChange={(event) => changeRow(index, { default_value: event.target.value })}
                    />
                  )}
                  <button
                    type="button"
                    className="btn-icon ct-remove"
                    aria-label={`Remove column ${label}`}
                    title={`Remove column ${label}`}
                    disabled={rows.length === 1}
                    onClick={() => removeRow(index)}
                  >
                    <Trash2 size={14} aria-hidden="true" />
                  </button>
                </div>
              );
            })}
            <button type="button" className="ct-add" onClick={addRow}>
              <Plus size={14} aria-hidden="true" />
              Add Column
            </button>
          </div>
          {rowsError !== null && (
            <div id={columnErrorId} className="ct-column-error" role={attempted ? 'alert' : undefined}>
              {rowsError}
            </div>
          )}
        </div>
        {previewShown && (
          <pre ref={previewRef} className="sql-preview-box ct-preview" aria-label="CREATE TABLE preview">
            {buildCreateTableSql(kind, database, schema, trimmedName, namedRows(rows))}
          </pre>
        )}
        {error !== null && (
          <div className="error-box ct-error" role="alert">
            {error}
          </div>
        )}
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-left">
          <button
            type="button"
            className={previewShown ? 'btn-ghost active-filter' : 'btn-ghost'}
            aria-pressed={previewShown}
            onClick={togglePreview}
          >
            {previewShown ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
            {previewShown ? 'Hide SQL' : 'Preview SQL'}
          </button>
        </div>
        <div className="dialog-footer-right">
          <button type="button" className="btn-secondary" onClick={onClose} disabled={creating}>
            Cancel
          </button>
          <button
            type="button"
            className="btn-primary"
            onClick={() => void create()}
            disabled={creating || rowsError !== null}
          >
            {creating && <LoaderCircle className="spin" size={14} aria-hidden="true" />}
            Create Table
          </button>
        </div>
      </div>
    </Dialog>
  );
}
