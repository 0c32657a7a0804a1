// The "Create Table" dialog: a table name and its column rows, checked as the user types, the
// CREATE TABLE text on request, and one create_table request.
// Invariant: the dialog checks only the names; types, defaults and keys are the backend's to judge,
// and a refusal keeps every field as typed so the user can correct it and retry.
import { useId } from 'react';
import { Eye, EyeOff, LoaderCircle, Plus, Trash2, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { typeOptions } from './columnTypes';
import { namedRows } from './createTableRows';
import { buildCreateTableSql } from './createTableSql';
import { useCreateTableDialog, type CreateTableDialogProps } from './useCreateTableDialog';
import './CreateTableDialog.css';

export function CreateTableDialog({ connectionId, database, schema, onClose, onCreated }: CreateTableDialogProps) {
  const titleId = useId();
  const columnsLabelId = useId();
  const columnErrorId = useId();
  const dialog = useCreateTableDialog({ connectionId, database, schema, onClose, onCreated });
  return (
    <Dialog
      onClose={onClose}
      className="dialog create-table-dialog"
      labelledBy={titleId}
      busy={dialog.creating}
      closeOnOverlayClick={!dialog.dirty}
      initialFocusRef={dialog.tableNameRef}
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
          <div className={dialog.tableNameMissing ? 'form-group form-group--error' : 'form-group'}>
            <label htmlFor={`${titleId}-name`}>Table Name</label>
            <input
              id={`${titleId}-name`}
              ref={dialog.tableNameRef}
              value={dialog.tableName}
              placeholder="my_table"
              aria-invalid={dialog.tableNameMissing || undefined}
              onChange={(event) => dialog.setTableName(event.target.value)}
            />
          </div>
        </div>
        <div className="ct-columns-section">
          <span className="form-label" id={columnsLabelId}>
            Columns
          </span>
          <div
            className={dialog.constraints ? 'ct-columns' : 'ct-columns ct-columns--bare'}
            role="group"
            aria-labelledby={columnsLabelId}
            aria-describedby={dialog.rowsError !== null ? columnErrorId : undefined}
          >
            <div className="ct-row ct-header" aria-hidden="true">
              <span>Name</span>
              <span>Type</span>
              {dialog.constraints && <span>Nullable</span>}
              <span>PK</span>
              {dialog.constraints && <span>Default</span>}
              <span />
            </div>
            {dialog.entries.map(({ key, row }, index) => {
              const label = row.name.trim() || `column ${index + 1}`;
              const invalid = dialog.duplicates.rows.has(index) || dialog.unnamed.includes(index);
              return (
                <div className="ct-row" key={key}>
                  <input
                    className={invalid ? 'ct-input ct-input--invalid' : 'ct-input'}
                    value={row.name}
                    placeholder="column_name"
                    aria-label={`Column ${index + 1} name`}
                    aria-invalid={invalid || undefined}
                    onChange={(event) => dialog.changeRow(index, { name: event.target.value })}
                  />
                  <select
                    className="ct-input"
                    value={row.data_type}
                    aria-label={`Type of ${label}`}
                    onChange={(event) => dialog.changeRow(index, { data_type: event.target.value })}
                  >
                    {typeOptions(dialog.types, row.data_type).map((option) => (
                      <option key={option.value} value={option.value}>
                        {option.label}
                      </option>
                    ))}
                  </select>
                  {dialog.constraints && (
                    <input
                      type="checkbox"
                      className="ct-check"
                      checked={row.is_nullable}
                      aria-label={`${label} nullable`}
                      onChange={(event) => dialog.changeRow(index, { is_nullable: event.target.checked })}
                    />
                  )}
                  <input
                    type="checkbox"
                    className="ct-check"
                    checked={row.is_primary_key}
                    aria-label={`${label} primary key`}
                    onChange={(event) => dialog.changeRow(index, { is_primary_key: event.target.checked })}
                  />
                  {dialog.constraints && (
                    <input
                      className="ct-input"
                      value={row.default_value}
                      placeholder="default"
                      aria-label={`${label} default value`}
                      onChange={(event) => dialog.changeRow(index, { default_value: event.target.value })}
                    />
                  )}
                  <button
                    type="button"
                    className="btn-icon ct-remove"
                    aria-label={`Remove column ${label}`}
                    title={`Remove column ${label}`}
                    disabled={dialog.rows.length === 1}
                    onClick={() => dialog.removeRow(index)}
                  >
                    <Trash2 size={14} aria-hidden="true" />
                  </button>
                </div>
              );
            })}
            <button type="button" className="ct-add" onClick={dialog.addRow}>
              <Plus size={14} aria-hidden="true" />
              Add Column
            </button>
          </div>
          {dialog.rowsError !== null && (
            <div id={columnErrorId} className="ct-column-error" role={dialog.attempted ? 'alert' : undefined}>
              {dialog.rowsError}
            </div>
          )}
        </div>
        {dialog.previewShown && (
          <pre ref={dialog.previewRef} className="sql-preview-box ct-preview" aria-label="CREATE TABLE preview">
            {buildCreateTableSql(dialog.kind, database, schema, dialog.trimmedName, namedRows(dialog.rows))}
          </pre>
        )}
        {dialog.error !== null && (
          <div className="error-box ct-error" role="alert">
            {dialog.error}
          </div>
        )}
      </div>
      <div className="dialog-footer">
        <div className="dialog-footer-left">
          <button
            type="button"
            className={dialog.previewShown ? 'btn-ghost active-filter' : 'btn-ghost'}
            aria-pressed={dialog.previewShown}
            onClick={dialog.togglePreview}
          >
            {dialog.previewShown ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
            {dialog.previewShown ? 'Hide SQL' : 'Preview SQL'}
          </button>
        </div>
        <div className="dialog-footer-right">
          <button type="button" className="btn-secondary" onClick={onClose} disabled={dialog.creating}>
            Cancel
          </button>
          <button type="button" className="btn-primary" onClick={() => void dialog.create()} disabled={dialog.creating || dialog.rowsError !== null}>
            {dialog.creating && <LoaderCircle className="spin" size={14} aria-hidden="true" />}
            Create Table
          </button>
        </div>
      </div>
    </Dialog>
  );
}
