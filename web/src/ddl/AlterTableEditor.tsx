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
import { ColumnFilterField, matchesColumnFilter } from '../components/ColumnFilterField';
import { effectiveColumnState, isChanged, isDropped, operationsToSend, recordChange, toggleDrop } from './alterOperations';
import { buildAlterTableSql, type PendingColumn } from './alterTableSql';
import { typeListFor, typeOptions } from './columnTypes';
import { useAlterTableEditor, type AlterTableEditorProps } from './useAlterTableEditor';
import './AlterTableEditor.css';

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
  const editor = useAlterTableEditor(props);
  const fieldId = useId();
  const previewRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!editor.draft.showPreview) return undefined;
    const frame = requestAnimationFrame(() => {
      const preview = previewRef.current;
      const container = scrollingAncestor(preview);
      if (!preview || !container) return;
      const offset = preview.getBoundingClientRect().top - container.getBoundingClientRect().top;
      container.scrollTo({ top: container.scrollTop + offset - 16, behavior: 'smooth' });
    });
    return () => cancelAnimationFrame(frame);
  }, [editor.draft.showPreview]);

  const cellKeys = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      editor.commitCell();
    } else if (event.key === 'Escape') {
      // Ends the field only; the dialog around it stays open.
      event.preventDefault();
      event.stopPropagation();
      editor.setCellEdit(null);
    }
  };
  const cellInput = (label: string, placeholder?: string) => (
    <input
      type="text"
      className="ate-input"
      autoFocus
      aria-label={label}
      placeholder={placeholder}
      value={editor.cellEdit?.text ?? ''}
      onChange={(event) => editor.cellEditRef.current && editor.setCellEdit({ ...editor.cellEditRef.current, text: event.target.value })}
      onBlur={editor.commitCell}
      onKeyDown={cellKeys}
    />
  );

  const types = typeListFor(editor.kind);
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
  const shown = editor.columns.filter((column) => matchesColumnFilter(column.name, editor.draft.columnFilter));

  const existingRow = (column: ColumnInfo) => {
    const state = effectiveColumnState(editor.operations, column);
    const dropped = isDropped(editor.operations, column);
    const changed = isChanged(editor.operations, column);
    const editing = editor.cellEdit?.column === column.name ? editor.cellEdit.field : null;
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
              onDoubleClick={() => editor.setCellEdit({ column: column.name, field: 'name', text: state.name })}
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
              editor.update({ operations: recordChange(editor.operations, column, { op: 'change_type', new_type: type }) }),
            )
          )}
        </div>
        <div className="ate-cell ate-center" role="cell">
          {nullableBox(
            `${state.name} nullable`,
            state.nullable,
            (nullable) => editor.update({ operations: recordChange(editor.operations, column, { op: 'set_nullable', nullable }) }),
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
              onDoubleClick={() => editor.setCellEdit({ column: column.name, field: 'default', text: state.default_value ?? '' })}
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
            onClick={() => editor.update({ operations: toggleDrop(editor.operations, column) })}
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
          {pendingText('column_name', `New column ${number} name`, column.name, (name) => editor.setPending(index, { name }))}
        </div>
        <div className="ate-cell" role="cell">
          {typeSelect(`${title} type`, column.data_type, (type) => editor.setPending(index, { data_type: type }))}
        </div>
        <div className="ate-cell ate-center" role="cell">
          {nullableBox(`${title} nullable`, column.is_nullable, (nullable) => editor.setPending(index, { is_nullable: nullable }))}
        </div>
        <div className="ate-cell" role="cell" />
        <div className="ate-cell" role="cell">
          {pendingText('default', `${title} default value`, column.default_value, (text) => editor.setPending(index, { default_value: text }))}
        </div>
        <div className="ate-cell ate-center" role="cell">
          <button
            type="button"
            className="btn-icon ate-row-button"
            title="Remove this new column"
            aria-label={`Remove new column ${column.name.trim() || number}`}
            onClick={() => editor.update({ pendingNewColumns: editor.pendingNewColumns.filter((_, at) => at !== index) })}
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
      className={editor.draft.showPreview ? 'btn-ghost ate-preview-toggle active' : 'btn-ghost ate-preview-toggle'}
      aria-pressed={editor.draft.showPreview}
      onClick={() => editor.update({ showPreview: !editor.draft.showPreview })}
    >
      {editor.draft.showPreview ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
      {editor.draft.showPreview ? 'Hide SQL' : 'Preview SQL'}
    </button>
  );
  const applyButton = (
    <button type="button" className="btn-primary" disabled={editor.busy || !editor.dirty} onClick={() => void editor.apply()}>
      {editor.busy && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
      Apply Changes
    </button>
  );

  if (editor.loading) {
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
                  value={editor.typedName}
                  onChange={(event) => editor.update({ tableNameLocal: event.target.value === '' ? tableName : event.target.value })}
                />
              </div>
            </div>
          </>
        )}
        <div className="ate-toolbar">
          <ColumnFilterField value={editor.draft.columnFilter} onChange={(columnFilter) => editor.update({ columnFilter })} />
          <button type="button" className="btn-secondary" title="Add a new column to this table" onClick={editor.addColumn}>
            <Plus size={14} aria-hidden="true" />
            Add Column
          </button>
          <div className="ate-counts">
            <span className="ate-count">{editor.columns.length} existing columns</span>
            <span className="ate-count">{editor.modified} modified</span>
            <span className={editor.pendingCount > 0 ? 'ate-count ate-count-pending' : 'ate-count'}>
              {editor.pendingCount} pending {editor.pendingCount === 1 ? 'change' : 'changes'}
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
          {editor.pendingNewColumns.map(pendingRow)}
          {shown.map(existingRow)}
          {editor.columns.length > 0 && shown.length === 0 && <div className="ate-empty">No columns match “{editor.draft.columnFilter}”</div>}
        </div>
        {editor.draft.showPreview && (
          <div className="ate-preview" ref={previewRef}>
            <div className="ate-preview-label">Generated SQL</div>
            {/* The very list the apply sends, so the text is what runs. */}
            <pre className="sql-preview-box ate-preview-sql">
              {buildAlterTableSql({
                kind: editor.kind,
                database,
                schema,
                tableName,
                operations: operationsToSend(editor.operations, editor.pendingNewColumns, editor.newTableName),
                columns: editor.columns,
              })}
            </pre>
          </div>
        )}
        {(editor.error ?? editor.loadError) !== null && (
          <div className="ate-error" role="alert">
            {editor.error ?? editor.loadError}
          </div>
        )}
      </div>
      {variant === 'modal' ? (
        <div className="dialog-footer">
          <div className="dialog-footer-left">{previewToggle}</div>
          <div className="dialog-footer-right">
            <button type="button" className="btn-secondary" onClick={editor.discard}>
              Cancel
            </button>
            {applyButton}
          </div>
        </div>
      ) : (
        <div className="ate-inline-bar">
          {previewToggle}
          <div className="ate-inline-actions">
            <button type="button" className="btn-secondary" onClick={editor.discard}>
              Discard
            </button>
            {applyButton}
          </div>
        </div>
      )}
    </div>
  );
}
