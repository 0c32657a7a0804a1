// The name prompt for a new saved query. Entry point: `SaveQueryDialog`. Invariant: while a save
// runs nothing closes the dialog or edits the name, and a blank name cannot be submitted.
import { useId, useRef } from 'react';
import { Dialog } from '../../components/Dialog';
import './queryPanels.css';

export interface SaveQueryDialogProps {
  name: string;
  onNameChange: (name: string) => void;
  saving: boolean;
  onSave: () => void;
  onClose: () => void;
}

export function SaveQueryDialog({ name, onNameChange, saving, onSave, onClose }: SaveQueryDialogProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const titleId = useId();
  const canSave = name.trim() !== '' && !saving;
  return (
    <Dialog
      as="form"
      onSubmit={() => canSave && onSave()}
      onClose={onClose}
      busy={saving}
      className="dialog save-query-dialog"
      labelledBy={titleId}
      initialFocusRef={inputRef}
      testId="save-query-dialog"
    >
      <h3 id={titleId}>Save Query</h3>
      <input
        ref={inputRef}
        className="save-query-input"
        placeholder="Enter query name..."
        value={name}
        disabled={saving}
        onChange={(event) => onNameChange(event.target.value)}
      />
      <div className="save-query-actions">
        <button type="button" className="btn-secondary" onClick={onClose} disabled={saving}>
          Cancel
        </button>
        <button type="submit" className="btn-primary" disabled={!canSave}>
          {saving ? 'Saving...' : 'Save'}
        </button>
      </div>
    </Dialog>
  );
}
