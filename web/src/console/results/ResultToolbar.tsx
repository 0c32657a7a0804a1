// The result grid's toolbar: new rows and deleting the selection while editable, the badge that says
// whether (and why not) the result can be edited, and Discard and Save while changes are pending.
// Invariant: no editing button shows for a read-only result, and none acts while a save runs.
import { ChartColumn, Database, LoaderCircle, Lock, Plus, Shuffle, Trash2, Undo2 } from 'lucide-react';
import { ExportMenu } from '../../grid/tools/ExportMenu';
import type { ExportFormat } from '../../grid/tools/exportFormats';

export interface ResultToolbarProps {
  editable: boolean;
  badgeTitle: string;
  saving: boolean;
  selectedCount: number;
  pendingCount: number;
  onAddRow(): void;
  onTestData(): void;
  onDeleteSelected(): void;
  onDiscard(): void;
  onSave(): void;
  chartActive: boolean;
  hasRows: boolean;
  onToggleChart?: () => void;
  onExport?: (format: ExportFormat) => void;
  /** The row count of a result the backend cut short. */
  allRows: number | null;
}

const plural = (count: number) => (count === 1 ? '' : 's');

export function ResultToolbar(props: ResultToolbarProps) {
  const { editable, saving, selectedCount, pendingCount } = props;
  return (
    <div className="result-table-toolbar">
      {editable && (
        <>
          <button type="button" className="toolbar-button toolbar-button--large" title="Add empty row" disabled={saving} onClick={props.onAddRow}>
            <Plus size={14} aria-hidden="true" /> Add Row
          </button>
          <button
            type="button"
            className="toolbar-button toolbar-button--large"
            title="Generate a row with random test data"
            disabled={saving}
            onClick={props.onTestData}
          >
            <Shuffle size={14} aria-hidden="true" /> Test Data
          </button>
          {selectedCount > 0 && (
            <button
              type="button"
              className="toolbar-button toolbar-button--large btn-delete-selected"
              title={`Delete ${selectedCount} selected row${plural(selectedCount)}`}
              disabled={saving}
              onClick={props.onDeleteSelected}
            >
              <Trash2 size={14} aria-hidden="true" /> Delete {selectedCount} row{plural(selectedCount)}
            </button>
          )}
        </>
      )}
      <span className={`result-updatable-badge ${editable ? 'result-badge-editable' : 'result-badge-readonly'}`} title={props.badgeTitle}>
        {editable ? <Database size={11} aria-hidden="true" /> : <Lock size={11} aria-hidden="true" />}
        {editable ? 'Editable' : 'Read-only'}
      </span>
      <span className="result-toolbar-spacer" />
      {editable && pendingCount > 0 && (
        <>
          <button type="button" className="toolbar-button toolbar-button--large btn-discard" disabled={saving} onClick={props.onDiscard}>
            <Undo2 size={14} aria-hidden="true" /> Discard
          </button>
          <button
            type="button"
            className="toolbar-button toolbar-button--large result-save-btn"
            title="Save changes to database"
            disabled={saving}
            onClick={props.onSave}
          >
            {saving ? (
              <>
                <LoaderCircle className="spin" size={14} aria-hidden="true" /> Saving...
              </>
            ) : (
              `Save ${pendingCount} change${pendingCount === 1 ? '' : 's'}`
            )}
          </button>
        </>
      )}
      {props.onToggleChart && (
        <button
          type="button"
          className={`toolbar-button toolbar-button--large${props.chartActive ? ' active-filter' : ''}`}
          title={props.hasRows ? 'Toggle Chart View' : 'No rows to chart'}
          aria-pressed={props.chartActive}
          disabled={!props.hasRows}
          onClick={props.onToggleChart}
        >
          <ChartColumn size={14} aria-hidden="true" /> Chart
        </button>
      )}
      {props.onExport && <ExportMenu onExport={props.onExport} allRows={props.allRows} buttonClass="toolbar-button toolbar-button--large" />}
    </div>
  );
}
