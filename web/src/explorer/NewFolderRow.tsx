// The row under the filter box where a new folder is named. Invariant: the input holds the focus
// while the row is open and a refused name leaves it open with the focus back in the input.
import { useEffect, useRef } from 'react';
import { Check, Folder, X } from 'lucide-react';
import { maxFolderLength } from '../connections/connectionForm';
import type { ConnectionFolders } from './useConnectionFolders';

export function NewFolderRow({ folders }: { folders: ConnectionFolders }) {
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => inputRef.current?.focus(), []);

  const submit = () => {
    if (folders.submitNewFolder() === 'exists') inputRef.current?.focus();
  };

  return (
    <div className="connection-group-create">
      <Folder size={14} aria-hidden="true" />
      <input
        ref={inputRef}
        type="text"
        className="folder-name-input"
        aria-label="New folder name"
        placeholder="Enter folder name"
        maxLength={maxFolderLength}
        value={folders.newFolderText ?? ''}
        onChange={(event) => folders.setNewFolderText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            submit();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            folders.closeNewFolder();
          }
        }}
      />
      <button type="button" className="btn-icon" title="Create" aria-label="Create folder" onClick={submit}>
        <Check size={14} aria-hidden="true" />
      </button>
      <button type="button" className="btn-icon" title="Cancel" aria-label="Cancel new folder" onClick={folders.closeNewFolder}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
