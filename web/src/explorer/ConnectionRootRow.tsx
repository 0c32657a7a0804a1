// One saved connection at the top of the tree (or inside a folder): a drag source holding the status
// dot and the connection's tree row with its SSH badge and its connect, edit and delete buttons.
// Invariant: the row can expand only while the connection is open; its buttons never activate the
// row, and they take the row's tab index so the tree keeps a single tab stop.
import type { HTMLAttributes, MouseEvent } from 'react';
import { LoaderCircle, Pencil, Power, PowerOff, Shield, Trash2 } from 'lucide-react';
import type { ConnectionConfig } from '../lib/records';
import { connectionNodeId } from '../lib/nodeIds';
import type { ExplorerNode } from './explorerNode';
import { ExplorerTreeRow } from './ExplorerTreeRow';

export interface ConnectionRowActions {
  connect(config: ConnectionConfig): void;
  disconnect(config: ConnectionConfig): void;
  edit(config: ConnectionConfig): void;
  remove(config: ConnectionConfig): void;
}

export interface ConnectionRootRowProps {
  config: ConnectionConfig;
  open: boolean;
  connecting: boolean;
  level: number;
  posinset: number;
  setsize: number;
  dragging: boolean;
  dragSource: Pick<HTMLAttributes<HTMLElement>, 'draggable' | 'onDragStart' | 'onDragEnd'>;
  actions: ConnectionRowActions;
}

export function connectionLabel(config: Pick<ConnectionConfig, 'name' | 'database'>): string {
  return config.name || config.database;
}

/** The tree node of a saved connection. */
export function connectionNodeOf(config: ConnectionConfig): ExplorerNode {
  return {
    id: connectionNodeId(config.id),
    label: connectionLabel(config),
    type: 'connection',
    connectionId: config.id,
    connectionColor: config.color,
  };
}

/** "user@host:port" of the tunnel, with the words the badge uses for what the record leaves out. */
export function sshTarget(config: Pick<ConnectionConfig, 'ssh_user' | 'ssh_host' | 'ssh_port'>): string {
  return `${config.ssh_user || 'ssh'}@${config.ssh_host || 'bastion'}:${config.ssh_port || 22}`;
}

function SshBadge({ config, open }: { config: ConnectionConfig; open: boolean }) {
  const tooltip = `${open ? 'Tunneled' : 'Will tunnel'} through ${sshTarget(config)}`;
  return (
    <span className={open ? 'tree-conn-ssh-badge' : 'tree-conn-ssh-badge tree-conn-ssh-badge--idle'} role="img" aria-label="SSH tunnel" title={tooltip}>
      <Shield size={11} aria-hidden="true" />
    </span>
  );
}

const keepFromRow = (run: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  run();
};

export function ConnectionRootRow({ config, open, connecting, level, posinset, setsize, dragging, dragSource, actions }: ConnectionRootRowProps) {
  const label = connectionLabel(config);
  const node = connectionNodeOf(config);
  const renderActions = (tabIndex: number) => (
    <div className="tree-conn-actions">
      {open ? (
        <button
          type="button"
          className="btn-icon"
          title="Disconnect"
          aria-label={`Disconnect ${label}`}
          tabIndex={tabIndex}
          onClick={keepFromRow(() => actions.disconnect(config))}
        >
          <PowerOff size={13} aria-hidden="true" />
        </button>
      ) : (
        <button
          type="button"
          className="btn-icon"
          title="Connect"
          aria-label={`Connect ${label}`}
          tabIndex={tabIndex}
          onClick={keepFromRow(() => actions.connect(config))}
        >
          <Power size={13} aria-hidden="true" />
        </button>
      )}
      <button
        type="button"
        className="btn-icon"
        title="Edit"
        aria-label={`Edit ${label}`}
        tabIndex={tabIndex}
        onClick={keepFromRow(() => actions.edit(config))}
      >
        <Pencil size={13} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="btn-icon tree-action-danger"
        title="Delete"
        aria-label={`Delete ${label}`}
        tabIndex={tabIndex}
        onClick={keepFromRow(() => actions.remove(config))}
      >
        <Trash2 size={13} aria-hidden="true" />
      </button>
    </div>
  );

  return (
    <div className={dragging ? 'tree-root tree-root--dragging' : 'tree-root'} {...dragSource}>
      <div className="tree-root-header">
        <span className={open ? 'connection-dot connection-dot--open' : 'connection-dot'} aria-hidden="true" />
        <ExplorerTreeRow
          node={node}
          depth={0}
          level={level}
          posinset={posinset}
          setsize={setsize}
          expandable={open}
          rowClassName="tree-conn-row"
          labelClassName={open ? undefined : 'tree-label--inactive'}
          icon={connecting ? <LoaderCircle className="spin tree-conn-spinner" size={14} aria-hidden="true" /> : undefined}
          labelSuffix={config.ssh_enabled ? <SshBadge config={config} open={open} /> : undefined}
          renderActions={renderActions}
        />
      </div>
    </div>
  );
}
