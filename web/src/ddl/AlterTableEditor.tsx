// The column editor of an existing table: it records the user's changes as operations, shows them as
// SQL on request and sends them in one alter. It serves in the "Alter Table" dialog and inline in
// the structure inspector's Columns section.
// Invariant: the unsaved work lives only in the table's draft in `alterDraftStore`, so the dialog and
// the inline editor of one table always show the same changes, and closing either loses nothing;
// only a successful apply, Cancel or Discard clears it, and a partial apply takes out what it applied.
import { Eye, EyeOff, LoaderCircle, Plus, X } from 'lucide-react';
import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { CustomSelect } from '../components/CustomSelect';
import type { ColumnInfo } from '../lib/records';
import { ColumnFilterField, matchesColumnFilter } from '../table/ColumnFilterField';
import { effectiveColumnState, isChanged, isDropped, orderAlterOperations, recordChange, toggleDrop } from './alterOperations';
import { buildAlterTableSql, type PendingColumn } from './alterTableSql';
import { typeListFor, typeOptions } from './columnTypes';
import { useAlterTableEditor } from './useAlterTableEditor';
import './AlterTableEditor.css';

export interface AlterTableEditorProps {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  /** The table's columns where the host has them; else the editor loads them. */
  initialColumns?: ColumnInfo[];
  onSaved: () => void;
  onDiscard: () => void;
  /** A partial apply renamed the table: the host names the table by `newName` from now on. */
  onTableRenamed?: (newName: string) => void;
  variant: 'modal' | 'inline';
  onStateChange?: (state: { dirty: boolean; busy: boolean }) => void;
}

/** The nearest ancestor that scrolls, where the preview is brought into view. */
function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

export function AlterTableEditor(props: AlterTableEditorProps) {
  const { database, schema, tableName, variant } = props;
  const {
    kind,
    draft,
    update,
    columns,
    loading,
    loadError,
    busy,
    error,
    cellEdit,
    cellEditRef,
    setCellEdit,
    typedName,
    operations,
    pendingNewColumns,
    newTableName,
    dirty,
    modified,
    pendingCount,
    apply,
    discard,
    setPending,
    addColumn,
    commitCell,
  } = useAlterTableEditor(props);
  const fieldId = useId();
  const previewRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!draft.showPreview) return undefined;
    const frame = requestAnimationFrame(() => {
      const preview = previewRef.current;
      const container = scrollingAncestor(preview);
      if (!preview || !container) return;
      const offset = preview.getBoundingClientRect().top - container.getBoundingClientRect().top;
      container.scrollTo({ top: container.scrollTop + offset - 16, behavior: 'smooth' });
    });
    return () => cancelAnimationFrame(frame);
  }, [draft.showPreview]);

  const cellKeys = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      commitCell();
    } else if (event.key === 'Escape') {
      // Ends the field only; the dialog around it stays open.
      event.preventDefault();
      event.stopPropagation();
      setCellEdit(null);
    }
  };
  const cellInput = (label: string, placeholder?: string) => (
    <input
      type="text"
      className="ate-input"
      autoFocus
      aria-label={label}
      placeholder={placeholder}
      value={cellEdit?.text ?? ''}
      onChange={(event) => cellEditRef.current && setCellEdit({ ...cellEditRef.current, text: event.target.value })}
      onBlur={commitCell}
      onKeyDown={cellKeys}
    />
  );

  const types = typeListFor(kind);
  const typeSelect = (label: string, value: string, onChange: (type: string) => void) => (
    <CustomSelect className="ate-select" searchable portal ariaLabel={label} value={value} options={typeOptions(types, value)} onChange={onChange} />
  );
  const nullableBox = (label: string, checked: boolean, onChange: (nullable: boolean) => void, disabled = false) => (
    <input
      type="checkbox"
      className="ate-check"
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onChange={(event) => onChange(event.target.checked)}
    />
  );
  const shown = columns.filter((column) => matchesColumnFilter(column.name, draft.columnFilter));

  const existingRow = (column: ColumnInfo) => {
    const state = effectiveColumnState(operations, column);
    const dropped = isDropped(operations, column);
    const changed = isChanged(operations, column);
    const editing = cellEdit?.column === column.name ? cellEdit.field : null;
    const rowClass = dropped ? 'ate-row ate-row-dropped' : changed ? 'ate-row ate-row-changed' : 'ate-row';
    return (
      <div key={column.name} className={rowClass} role="row" data-column={column.name}>
        <div className="ate-cell ate-name" role="cell">
          {editing === 'name' ? (
            cellInput(`Rename column ${column.name}`)
          ) : (
            <span
              className="ate-editable ate-name-text"
              title="Double-click to rename column"
              onDoubleClick={() => setCellEdit({ column: column.name, field: 'name', text: state.name })}
            >
              {state.name}
            </span>
          )}
          {dropped ? <span className="ate-badge ate-badge-dropped">Dropped</span> : changed && <span className="ate-badge ate-badge-modified">Modified</span>}
        </div>
        <div className="ate-cell" role="cell">
          {dropped ? (
            <span className="ate-muted">{state.type}</span>
          ) : (
            typeSelect(`Type of ${state.name}`, state.type, (type) =>
              update({ operations: recordChange(operations, column, { op: 'change_type', new_type: type }) }),
            )
          )}
        </div>
        <div className="ate-cell ate-center" role="cell">
          {nullableBox(
            `${state.name} nullable`,
            state.nullable,
            (nullable) => update({ operations: recordChange(operations, column, { op: 'set_nullable', nullable }) }),
            dropped,
          )}
        </div>
        <div className="ate-cell ate-center" role="cell">
          {column.is_primary_key && <span className="tv-badge tv-badge-pk">PK</span>}
        </div>
        <div className="ate-cell" role="cell">
          {editing === 'default' ? (
            cellInput(`Default value of ${state.name}`, 'null')
          ) : (
            <span
              className="ate-editable ate-default"
              title={state.default_value !== null ? `${state.default_value} — double-click to edit` : 'Double-click to edit default value'}
              onDoubleClick={() => setCellEdit({ column: column.name, field: 'default', text: state.default_value ?? '' })}
            >
              {state.default_value ?? '—'}
            </span>
          )}
        </div>
        <div className="ate-cell ate-center" role="cell">
          <button
            type="button"
            className="btn-icon ate-row-button"
            title={dropped ? 'Undo drop' : 'Drop column'}
            aria-label={dropped ? `Undo drop of column ${column.name}` : `Drop column ${column.name}`}
            onClick={() => update({ operations: toggleDrop(operations, column) })}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      </div>
    );
  };

  const pendingText = (placeholder: string, label: string, value: string, onChange: (text: string) => void) => (
    <input type="text" className="ate-input" placeholder={placeholder} aria-label={label} value={value} onChange={(event) => onChange(event.target.value)} />
  );

  const pendingRow = (column: PendingColumn, index: number) => {
    const number = index + 1;
    const title = column.name.trim() || `New column ${number}`;
    return (
      <div key={index} className="ate-row ate-row-new" role="row">
        <div className="ate-cell" role="cell">
          {pendingText('column_name', `New column ${number} name`, column.name, (name) => setPending(index, { name }))}
        </div>
        <div className="ate-cell" role="cell">
          {typeSelect(`${title} type`, column.data_type, (type) => setPending(index, { data_type: type }))}
        </div>
        <div className="ate-cell ate-center" role="cell">
          {nullableBox(`${title} nullable`, column.is_nullable, (nullable) => setPending(index, { is_nullable: nullable }))}
        </div>
        <div className="ate-cell" role="cell" />
        <div className="ate-cell" role="cell">
          {pendingText('default', `${title} default value`, column.default_value, (text) => setPending(index, { default_value: text }))}
        </div>
        <div className="ate-cell ate-center" role="cell">
          <button
            type="button"
            className="btn-icon ate-row-button"
            title="Remove this new column"
            aria-label={`Remove new column ${column.name.trim() || number}`}
            onClick={() => update({ pendingNewColumns: pendingNewColumns.filter((_, at) => at !== index) })}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      </div>
    );
  };

  const previewToggle = (
    <button
      type="button"
      className={draft.showPreview ? 'btn-ghost ate-preview-toggle active' : 'btn-ghost ate-preview-toggle'}
      aria-pressed={draft.showPreview}
      onClick={() => update({ showPreview: !draft.showPreview })}
    >
      {draft.showPreview ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
      {draft.showPreview ? 'Hide SQL' : 'Preview SQL'}
    </button>
  );
  const applyButton = (
    <button type="button" className="btn-primary" disabled={busy || !dirty} onClick={() => void apply()}>
      {busy && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
      Apply Changes
    </button>
  );

  if (loading) {
    return (
      <div className="ate-loading" role="status">
        <LoaderCircle size={16} className="spin" aria-hidden="true" />
        Loading columns…
      </div>
    );
  }

  return (
    <div className={`alter-table-editor ate-${variant}`}>
      <div className="ate-body">
        {variant === 'modal' && (
          <>
            <div className="ate-summary">
              <code>{`${database}.${schema}.${tableName}`}</code>
            </div>
            <div className="form-row">
              <div className="form-group">
                <label className="form-label" htmlFor={`${fieldId}-schema`}>
                  Schema
                </label>
                <input id={`${fieldId}-schema`} type="text" disabled value={`${database}.${schema}`} />
              </div>
              <div className="form-group">
                <label className="form-label" htmlFor={`${fieldId}-table`}>
                  Table Name
                </label>
                <input
                  id={`${fieldId}-table`}
                  type="text"
                  placeholder="table_name"
                  value={typedName}
                  onChange={(event) => update({ tableNameLocal: event.target.value === '' ? tableName : event.target.value })}
                />
              </div>
            </div>
          </>
        )}
        <div className="ate-toolbar">
          <ColumnFilterField value={draft.columnFilter} onChange={(columnFilter) => update({ columnFilter })} />
          <button type="button" className="btn-secondary" title="Add a new column to this table" onClick={addColumn}>
            <Plus size={14} aria-hidden="true" />
            Add Column
          </button>
          <div className="ate-counts">
            <span className="ate-count">{columns.length} existing columns</span>
            <span className="ate-count">{modified} modified</span>
            <span className={pendingCount > 0 ? 'ate-count ate-count-pending' : 'ate-count'}>
              {pendingCount} pending {pendingCount === 1 ? 'change' : 'changes'}
            </span>
          </div>
        </div>
        <div className="ate-columns" role="table" aria-label="Columns">
          <div className="ate-row ate-head" role="row">
            {['Name', 'Type', 'Nullable', 'PK', 'Default', ''].map((label, at) => (
              <div key={at} className="ate-cell" role="columnheader">
                {label}
              </div>
            ))}
          </div>
          {pendingNewColumns.map(pendingRow)}
          {shown.map(existingRow)}
          {columns.length > 0 && shown.length === 0 && <div className="ate-empty">No columns match “{draft.columnFilter}”</div>}
        </div>
        {draft.showPreview && (
          <div className="ate-preview" ref={previewRef}>
            <div className="ate-preview-label">Generated SQL</div>
            {/* Sent order: every rename first, as the backend receives them. */}
            <pre className="sql-preview-box ate-preview-sql">
              {buildAlterTableSql({
                kind,
                schema,
                tableName,
                newTableName,
                operations: orderAlterOperations(operations),
                pendingColumns: pendingNewColumns,
              })}
            </pre>
          </div>
        )}
        {(error ?? loadError) !== null && (
          <div className="ate-error" role="alert">
            {error ?? loadError}
          </div>
        )}
      </div>
      {variant === 'modal' ? (
        <div className="dialog-footer">
          <div className="dialog-footer-left">{previewToggle}</div>
          <div className="dialog-footer-right">
            <button type="button" className="btn-secondary" onClick={discard}>
              Cancel
            </button>
            {applyButton}
          </div>
        </div>
      ) : (
        <div className="ate-inline-bar">
          {previewToggle}
          <div className="ate-inline-actions">
            <button type="button" className="btn-secondary" onClick={discard}>
              Discard
            </button>
            {applyButton}
          </div>
        </div>
      )}
    </div>
  );
}
