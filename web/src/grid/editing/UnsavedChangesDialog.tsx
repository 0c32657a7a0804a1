// The question asked before paging, sorting, filtering or refreshing would throw pending edits away.
// Invariant: only the confirm button discards; every other way out keeps the edits.
import { ConfirmDialog } from '../../components/ConfirmDialog';

export function UnsavedChangesDialog({ onConfirm, onCancel }: { onConfirm: () => void; onCancel: () => void }) {
  return (
    <ConfirmDialog
      title="Discard unsaved changes?"
      message="This page has unsaved edits. Changing page, sort or filter, or refreshing, will discard them."
      confirmLabel="Discard changes"
      danger
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
