// The JSON viewer: one row of a grid as a JSON object, filtered by key or value, copied as JSON and
// edited one field at a time; edits wait in the panel until "Apply" hands them to the grid.
// Invariant: unapplied edits belong to the row and the columns they were made on and are dropped,
// without asking, when another row or another column list is shown or the read-only state changes.
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { Check, CheckCheck, Copy, Lock, X } from 'lucide-react';
import type { CellValue, ColumnInfo } from '../../lib/records';
import { isNumberLike, isNumericType } from '../../lib/values';
import { keepLineEndings, rowToObject } from '../../lib/gridCells';
import { FieldEditor } from './FieldEditor';
import { JsonTreeValue } from './JsonTreeValue';
import { filterWords, highlightTerms } from './highlightTerms';
import { parseViewerInput } from './parseViewerInput';
import { viewerTypeClass } from './viewerTypeClass';
import { editStartText, fieldMatches, shownValue, withPendingEdit, type PendingEdits } from './viewerEdits';
import './RowDetailPanel.css';

export interface RowDetailPanelProps {
  /** The grid's columns, in grid order. */
  columns: ColumnInfo[];
  /** The row's shown values, in the order of `columns`. */
  row: CellValue[];
  rowIndex: number;
  /** Names the record shown, where a reload can put another record at the same index. */
  rowKey?: string;
  onClose: () => void;
  onCellChange: (colIdx: number, value: CellValue) => void;
  readOnly?: boolean;
}

const noEdits: PendingEdits = new Map();
const copiedForMs = 1500;
const minimumWidth = 280;
const maximumWidthShare = 0.7;

interface OpenEditor {
  colIdx: number;
  text: string;
  startText: string;
}

export function RowDetailPanel({ columns, row, rowIndex, rowKey, onClose, onCellChange, readOnly = false }: RowDetailPanelProps) {
  const [filter, setFilter] = useState('');
  const [editor, setEditor] = useState<OpenEditor | null>(null);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingEdits>(noEdits);
  const [copied, setCopied] = useState(false);
  const [width, setWidth] = useState(440);
  const [dragging, setDragging] = useState(false);
  const commitOnBlur = useRef(true);
  const copiedTimer = useRef<number>();
  const dragStart = useRef<{ x: number; width: number } | null>(null);

  // Reset during render rather than in an effect, so no frame shows old edits on the new row. Edits
  // are held by column index, so a changed column list (a column dropped before them) ends them too.
  const columnsText = JSON.stringify(columns);
  const [shownFor, setShownFor] = useState({ rowIndex, rowKey, readOnly, columnsText });
  if (shownFor.rowIndex !== rowIndex || shownFor.rowKey !== rowKey || shownFor.readOnly !== readOnly || shownFor.columnsText !== columnsText) {
    setShownFor({ rowIndex, rowKey, readOnly, columnsText });
    setPending(noEdits);
    setEditor(null);
    setFieldError(null);
  }

  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const closeEditor = () => {
    commitOnBlur.current = false;
    setEditor(null);
    setFieldError(null);
  };

  const settle = (colIdx: number, value: CellValue) => {
    setPending((current) => withPendingEdit(current, colIdx, value, row[colIdx] ?? null));
    closeEditor();
  };

  const commit = () => {
    if (!editor) return;
    if (editor.text === editor.startText) {
      closeEditor();
      return;
    }
    const rowValue = row[editor.colIdx] ?? null;
    const outcome = parseViewerInput(keepLineEndings(rowValue, editor.text), columns[editor.colIdx]);
    if (outcome.ok) {
      settle(editor.colIdx, outcome.value);
    } else {
      commitOnBlur.current = false;
      setFieldError(outcome.error);
    }
  };
  // The blur commit runs a turn later; it must see the editor as it is then, not as it was.
  const commitLater = useRef(commit);
  commitLater.current = commit;

  const openEditor = (colIdx: number) => {
    if (readOnly || columns[colIdx].is_primary_key) return;
    const text = editStartText(shownValue(row, pending, colIdx));
    commitOnBlur.current = true;
    setFieldError(null);
    setEditor({ colIdx, text, startText: text });
  };

  const apply = () => {
    for (const [colIdx, value] of pending) onCellChange(colIdx, value);
    setPending(noEdits);
  };

  const discard = () => {
    setPending(noEdits);
    closeEditor();
  };

  const copyAsJson = async () => {
    const values = columns.map((_, colIdx) => shownValue(row, pending, colIdx));
    const object = rowToObject(
      columns.map((column) => column.name),
      values,
    );
    try {
      await navigator.clipboard.writeText(JSON.stringify(object, null, 2));
    } catch {
      return;
    }
    setCopied(true);
    window.clearTimeout(copiedTimer.current);
    copiedTimer.current = window.setTimeout(() => setCopied(false), copiedForMs);
  };

  const startResize = (event: PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragStart.current = { x: event.clientX, width };
    setDragging(true);
  };
  const resize = (event: PointerEvent<HTMLDivElement>) => {
    const start = dragStart.current;
    if (!start) return;
    const widest = window.innerWidth * maximumWidthShare;
    setWidth(Math.min(widest, Math.max(minimumWidth, start.width + start.x - event.clientX)));
  };
  const endResize = () => {
    dragStart.current = null;
    setDragging(false);
  };

  const words = filterWords(filter);
  const shownFields = columns
    .map((column, colIdx) => ({ column, colIdx, value: shownValue(row, pending, colIdx) }))
    .filter(({ column, value }) => fieldMatches(words, column.name, value));
  const editCount = pending.size;

  return (
    <aside className="row-detail-panel" style={{ width }} aria-label="JSON viewer" data-testid="row-detail-panel">
      <div
        className={dragging ? 'row-detail-resize row-detail-resize--dragging' : 'row-detail-resize'}
        onPointerDown={startResize}
        onPointerMove={resize}
        onPointerUp={endResize}
        onPointerCancel={endResize}
      />
      <header className="row-detail-header">
        <span className="row-detail-title">JSON VIEWER</span>
        {readOnly && (
          <span className="row-detail-readonly" title="This row can't be edited here">
            <Lock size={11} aria-hidden="true" /> Read-only
          </span>
        )}
        <span className="row-detail-actions">
          {editCount > 0 && (
            <button type="button" className="row-detail-apply" onClick={apply}>
              <CheckCheck size={14} aria-hidden="true" />
              {`Apply ${editCount} edit${editCount > 1 ? 's' : ''}`}
            </button>
          )}
          {(editCount > 0 || fieldError !== null) && (
            <button type="button" className="row-detail-discard" title="Discard all changes" aria-label="Discard all changes" onClick={discard}>
              <X size={14} aria-hidden="true" />
            </button>
          )}
          <button type="button" className="btn-icon" title="Copy as JSON" aria-label="Copy as JSON" onClick={() => void copyAsJson()}>
            {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
          </button>
          <button type="button" className="btn-icon" title="Close" aria-label="Close JSON viewer" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </span>
      </header>
      <div className="row-detail-filter">
        <input
          type="text"
          placeholder="Filter by key or value..."
          aria-label="Filter by key or value"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      </div>
      <div className="row-detail-body json-tree">
        <div className="json-punct">{'{'}</div>
        {shownFields.map(({ column, colIdx, value }, position) => {
          const isKey = column.is_primary_key;
          const tooltip = readOnly ? 'Read-only' : isKey ? 'Primary key — not editable' : 'Double-click to edit';
          const classes = ['json-field'];
          if (pending.has(colIdx)) classes.push('json-field--pending');
          if (isKey) classes.push('json-field--key');
          return (
            <div key={colIdx} className={classes.join(' ')} data-column={column.name}>
              <span className="json-key">"{highlightTerms(column.name, words)}"</span>
              <span className="json-punct">: </span>
              {editor?.colIdx === colIdx ? (
                <FieldEditor
                  text={editor.text}
                  typeClass={viewerTypeClass(column.data_type)}
                  nullable={column.is_nullable}
                  error={fieldError}
                  onTextChange={(text) => {
                    commitOnBlur.current = true;
                    setFieldError(null);
                    setEditor({ ...editor, text });
                  }}
                  onCommit={commit}
                  onCancel={closeEditor}
                  onSetNull={() => settle(colIdx, null)}
                  onBlur={() => {
                    if (commitOnBlur.current) window.setTimeout(() => commitOnBlur.current && commitLater.current());
                  }}
                />
              ) : (
                <span className="json-value" title={tooltip} onDoubleClick={() => openEditor(colIdx)}>
                  {isKey && <Lock size={11} className="json-key-lock" aria-hidden="true" />}
                  <FieldValue value={value} numericColumn={isNumericType(column.data_type)} />
                </span>
              )}
              {position < shownFields.length - 1 && <span className="json-punct">,</span>}
            </div>
          );
        })}
        <div className="json-punct">{'}'}</div>
      </div>
    </aside>
  );
}

function FieldValue({ value, numericColumn }: { value: CellValue; numericColumn: boolean }) {
  if (numericColumn && typeof value === 'string' && isNumberLike(value)) {
    return <span className="json-number">{value}</span>;
  }
  return <JsonTreeValue value={value} depth={1} />;
}
