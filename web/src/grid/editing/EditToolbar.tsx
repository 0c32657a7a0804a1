// The editing end of the grid's toolbar: new rows, deleting the selection, the read-only badge, and
// Discard and Save while edits are pending.
// Invariant: a table without a primary key gets the badge and no editing button at all.
import { LoaderCircle, Lock, Plus, Save, Shuffle, Trash2, Undo2 } from 'lucide-react';
import type { ChangeSetApi } from './useChangeSet';
import './EditToolbar.css';

export interface EditToolbarProps {
  changeSet: ChangeSetApi;
  selectedKeys: ReadonlySet<string>;
  /** New rows are pinned at the top: the grid scrolls there. */
  onRowsAdded(): void;
  onSelectionCleared(): void;
}

function plural(count: number): string {
  return count === 1 ? '' : 's';
}

export function EditToolbar({ changeSet, selectedKeys, onRowsAdded, onSelectionCleared }: EditToolbarProps) {
  const selected = selectedKeys.size;
  const count = changeSet.changeCount;
  const deleteLabel = `Delete ${selected} row${plural(selected)}`;
  return (
    <>
      {changeSet.readOnly ? (
        <span className="grid-readonly-badge" title="Read-only: table has no primary key, so rows can't be addressed for updates or deletes">
          <Lock size={12} aria-hidden="true" /> Read-only
          <span className="grid-readonly-detail">: no primary key</span>
        </span>
      ) : (
        <>
          <button
            type="button"
            className="toolbar-button"
            title="Add Row"
            aria-label="Add Row"
            onClick={() => {
              changeSet.addRow();
              onRowsAdded();
            }}
          >
            <Plus size={14} aria-hidden="true" />
            <span className="grid-toolbar-label">Add Row</span>
          </button>
          <button
            type="button"
            className="toolbar-button"
            title="Generate a row with random test data"
            aria-label="Test Data"
            onClick={() => {
              changeSet.addTestRow();
              onRowsAdded();
            }}
          >
            <Shuffle size={14} aria-hidden="true" />
            <span className="grid-toolbar-label">Test Data</span>
          </button>
          {selected > 0 && (
            <button
              type="button"
              className="toolbar-button"
              title={`Delete ${selected} selected row${plural(selected)} (Delete key)`}
              aria-label={deleteLabel}
              onClick={() => {
                changeSet.deleteKeys(selectedKeys);
                onSelectionCleared();
              }}
            >
              <Trash2 size={14} aria-hidden="true" />
              <span className="grid-toolbar-label">{deleteLabel}</span>
            </button>
          )}
        </>
      )}
      {changeSet.pending && !changeSet.readOnly && (
        <>
          <button type="button" className="toolbar-button" onClick={changeSet.discard}>
            <Undo2 size={14} aria-hidden="true" /> Discard
          </button>
          <button
            type="button"
            className="btn-primary grid-save-button"
            title="Save changes to the database"
            disabled={changeSet.saving}
            onClick={() => void changeSet.save()}
          >
            {changeSet.saving ? <LoaderCircle className="spin" size={14} aria-hidden="true" /> : <Save size={14} aria-hidden="true" />}
            {changeSet.saving ? 'Saving...' : `Save ${count} change${plural(count)}`}
          </button>
        </>
      )}
    </>
  );
}
