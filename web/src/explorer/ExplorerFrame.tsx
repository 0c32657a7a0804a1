// The explorer's frame: its header and its loading state, and the stand-in that the first screen
// shows while the explorer's own code is still on its way.
// Invariant: the stand-in draws exactly what the explorer draws while the saved connections load,
// so the explorer's arrival changes nothing on screen.
import { FolderPlus, LoaderCircle, Plus } from 'lucide-react';
import type { TableHandOver } from './explorerActions';
import './ExplorerFrame.css';

export interface ExplorerSidebarProps {
  onAddConnection?: () => void;
  onAlterTable?: TableHandOver;
  onCreateTable?: (connectionId: string, connectionColor: string, database: string, schema: string) => void;
  onImportData?: TableHandOver;
  onBackupRestore?: (connectionId: string, connectionColor: string, database: string) => void;
  onDumpRestore?: (connectionId: string, database: string) => void;
}

export function ExplorerHeader({ onAddConnection, onNewFolder }: { onAddConnection?: () => void; onNewFolder?: () => void }) {
  return (
    <div className="sidebar-header">
      <span>Explorer</span>
      <div className="sidebar-header-actions">
        <button type="button" className="btn-icon" title="New Connection" aria-label="New connection" onClick={() => onAddConnection?.()}>
          <Plus size={16} aria-hidden="true" />
        </button>
        <button type="button" className="btn-icon" title="New Folder" aria-label="New folder" onClick={() => onNewFolder?.()}>
          <FolderPlus size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export function ExplorerLoadingState() {
  return (
    <div className="tree-empty-state tree-loading-state" role="status" aria-live="polite">
      <LoaderCircle className="spin" size={16} aria-hidden="true" />
      <span>Loading connections…</span>
    </div>
  );
}

// Folders live in the explorer's own code: a New Folder click before it is there is kept for it.
let newFolderAskedEarly = false;

/** Whether New Folder was clicked on the stand-in; the first explorer to ask takes the click. */
export function takeEarlyNewFolder(): boolean {
  const asked = newFolderAskedEarly;
  newFolderAskedEarly = false;
  return asked;
}

export function ExplorerStandIn({ onAddConnection }: ExplorerSidebarProps) {
  return (
    <div className="explorer-sidebar">
      <ExplorerHeader onAddConnection={onAddConnection} onNewFolder={() => (newFolderAskedEarly = true)} />
      <div className="sidebar-content">
        <ExplorerLoadingState />
      </div>
    </div>
  );
}
