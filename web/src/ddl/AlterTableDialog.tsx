// The "Alter Table" dialog the application root opens from the explorer: the column editor in its
// modal form. Closing it any way but Cancel keeps the table's draft; while an apply runs, Escape and
// the overlay do not close it. After a partial apply that renamed the table it edits the renamed one.
import { useCallback, useId, useState } from 'react';
import { X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { AlterTableEditor } from './AlterTableEditor';

export interface AlterTableDialogProps {
  connectionId: string;
  database: string;
  schema: string;
  tableName: string;
  onClose: () => void;
  onAltered: () => void;
  /** A partial apply renamed the table: the dialog goes on editing it under `newName`. */
  onTableRenamed: (newName: string) => void;
}

export function AlterTableDialog({ connectionId, database, schema, tableName, onClose, onAltered, onTableRenamed }: AlterTableDialogProps) {
  const titleId = useId();
  const [busy, setBusy] = useState(false);
  const onStateChange = useCallback((state: { busy: boolean }) => setBusy(state.busy), []);
  return (
    <Dialog onClose={onClose} className="dialog alter-table-dialog" labelledBy={titleId} busy={busy}>
      <div className="dialog-header">
        <h2 id={titleId}>Alter Table</h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" data-dialog-close onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <AlterTableEditor
        connectionId={connectionId}
        database={database}
        schema={schema}
        tableName={tableName}
        variant="modal"
        onStateChange={onStateChange}
        onTableRenamed={onTableRenamed}
        onSaved={() => {
          onAltered();
          onClose();
        }}
        onDiscard={onClose}
      />
    </Dialog>
  );
}
