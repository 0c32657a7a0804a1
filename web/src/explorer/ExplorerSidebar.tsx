// The explorer: the sidebar's header, its loading and empty states, the filter box, the folders and
// the saved connections with their trees, and the menus, confirmations and connection dialog that
// act on them. Invariant: the tree store lives exactly as long as this view (one per mount), and
// rows reach the latest handlers through one reference, so new handlers never redraw a row.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { Plus } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { ContextMenu } from '../components/ContextMenu';
import { connectErrorMessage, errorText, unreadSavedSecret } from '../lib/connectionErrors';
import { ConnectionDialog } from '../shell/dialogChunks';
import { connectionStore, isUserCancelledError } from '../lib/connectionStore';
import type { SecretRequest } from '../connections/useConnectionDialog';
import type { ConnectionConfig } from '../lib/records';
import { toastStore } from '../lib/toastStore';
import { ConnectionRootRow, connectionNodeOf, type ConnectionRowActions } from './ConnectionRootRow';
import {
  deleteConnectionConfirmation,
  dropConfirmation,
  handOverTable,
  openDdlTab,
  openErdTab,
  openActivityTab,
  openConnectActivityTab,
  openQueryStatsTab,
  openQueryTab,
  openQueryTabOnTable,
  openStructureTab,
  openRolesTab,
  openTableTab,
  truncateConfirmation,
  type PendingConfirm,
} from './explorerActions';
import { folderMenuItems, nodeMenuItems, type NodeMenuActions } from './explorerMenus';
import type { ExplorerNode } from './explorerNode';
import { createExplorerOperations, createExplorerTreeStore } from './explorerTreeStore';
import { ExplorerFilterBox } from './ExplorerFilterBox';
import { ExplorerHeader, ExplorerLoadingState, takeEarlyNewFolder, type ExplorerSidebarProps } from './ExplorerFrame';
import { FolderRow } from './FolderRow';
import { NewFolderRow } from './NewFolderRow';
import { nodeMenuOpeners, TreeContext, useExplorerTree, type ExplorerHandlers, type MenuPosition } from './TreeContext';
import { useConnectionFolders } from './useConnectionFolders';
import { useExplorerRefresh } from './useExplorerRefresh';
import { useFolderDrag } from './useFolderDrag';
import './ExplorerSidebar.css';

/** The one open context menu: a node's or a folder's. */
interface OpenMenu extends MenuPosition {
  target: { node: ExplorerNode } | { folder: string };
  returnFocusTo: HTMLElement | null;
}

interface EditedConnection {
  config: ConnectionConfig;
  duplicate: boolean;
  askFor?: SecretRequest;
}

function ExplorerSidebarView({ onAddConnection, onCreateTable, onAlterTable, onImportData, onBackupRestore, onDumpRestore }: ExplorerSidebarProps) {
  const [store] = useState(createExplorerTreeStore);
  const operations = useMemo(() => createExplorerOperations(store), [store]);
  useExplorerRefresh(operations);

  const { connections, activeConnections, connectionsLoaded } = connectionStore(
    useShallow((state) => ({
      connections: state.connections,
      activeConnections: state.activeConnections,
      connectionsLoaded: state.connectionsLoaded,
    })),
  );

  const folders = useConnectionFolders(connections);
  const drag = useFolderDrag(connections, folders.moveToFolder);
  // A New Folder click on the stand-in that drew this explorer's place before its code was there.
  useEffect(() => {
    if (takeEarlyNewFolder()) folders.openNewFolder();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, when the explorer first appears
  }, []);

  const [connectingId, setConnectingId] = useState<string | null>(null);
  const connecting = useRef(false);
  const [edited, setEdited] = useState<EditedConnection | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [pendingConfirm, setPendingConfirm] = useState<PendingConfirm | null>(null);

  const savedRecord = (connectionId: string) => connectionStore.getState().connections.find((config) => config.id === connectionId);

  const connectFromTree = async (config: ConnectionConfig, expand: boolean) => {
    // One attempt at a time; a request meanwhile is dropped.
    if (connecting.current) return;
    connecting.current = true;
    setConnectingId(config.id);
    try {
      await connectionStore.getState().connectTo(config);
      openConnectActivityTab(config);
      if (expand) await operations.expandNode(connectionNodeOf(config));
    } catch (failure) {
      console.error('Connection failed:', failure);
      // A saved secret the keyring lost is asked for where it is kept: the connection's own dialog.
      const lost = unreadSavedSecret(failure);
      if (lost) {
        setEdited({ config, duplicate: false, askFor: { field: lost, reason: errorText(failure) } });
      } else if (!isUserCancelledError(failure)) {
        toastStore.getState().addToast(connectErrorMessage(failure, config), 'error');
      }
    } finally {
      connecting.current = false;
      setConnectingId(null);
    }
  };

  const disconnect = async (config: ConnectionConfig) => {
    try {
      await connectionStore.getState().disconnectFrom(config.id);
    } catch (failure) {
      console.error('Disconnect failed:', failure);
      const label = config.name || config.database || 'connection';
      toastStore.getState().addToast(`Couldn't disconnect "${label}": ${errorText(failure)}`, 'error');
    }
  };

  /** After a drop: the folder's cached list is forgotten and the folder opened again, which reloads it. */
  const reloadFolder = (folder: ExplorerNode) => {
    const { childrenMap, expanded } = store.getState();
    const nextChildren = new Map(childrenMap);
    nextChildren.delete(folder.id);
    const nextExpanded = new Set(expanded);
    nextExpanded.delete(folder.id);
    store.setState({ childrenMap: nextChildren, expanded: nextExpanded });
    setTimeout(() => void operations.toggleExpand(folder), 50);
  };

  const connectionActions: ConnectionRowActions = {
    connect: (config) => void connectFromTree(config, false),
    disconnect: (config) => void disconnect(config),
    edit: (config) => setEdited({ config, duplicate: false }),
    remove: (config) => setPendingConfirm(deleteConnectionConfirmation(config)),
  };
  const confirmFor = (confirm: PendingConfirm | null) => {
    if (confirm) setPendingConfirm(confirm);
  };
  // The question waits for the tables the truncate also empties; only the latest one asked is shown.
  const truncateAsked = useRef(0);
  const askToTruncate = async (node: ExplorerNode) => {
    const asked = ++truncateAsked.current;
    const confirm = await truncateConfirmation(node, savedRecord(node.connectionId)?.db_type);
    if (asked === truncateAsked.current) confirmFor(confirm);
  };

  const menuActions: NodeMenuActions = {
    ...connectionActions,
    openTable: openTableTab,
    queryTable: openQueryTabOnTable,
    viewSchema: (node) => openStructureTab(node, 'schema'),
    viewDdl: openDdlTab,
    viewErd: openErdTab,
    drop: (node) => confirmFor(dropConfirmation(node, reloadFolder)),
    alterTable: (node) => handOverTable(node, onAlterTable),
    importData: (node) => handOverTable(node, onImportData),
    truncate: (node) => void askToTruncate(node),
    newQuery: (node) => openQueryTab(node.connectionId, node.connectionColor ?? '', node.database ?? ''),
    backupRestore: (node) => onBackupRestore?.(node.connectionId, node.connectionColor ?? '', node.database ?? ''),
    dumpRestore: (node) => onDumpRestore?.(node.connectionId, node.database ?? ''),
    createTable: (node) => onCreateTable?.(node.connectionId, node.connectionColor ?? '', node.database ?? '', node.schema ?? ''),
    refresh: (node) => void operations.refreshNode(node),
    serverActivity: openActivityTab,
    queryStatistics: openQueryStatsTab,
    manageRoles: openRolesTab,
    duplicate: (config) => setEdited({ config, duplicate: true }),
    moveToFolder: (config, folder) => void folders.moveToFolder(config, folder),
  };

  const handlers: ExplorerHandlers = {
    handleDoubleClick: (node) => {
      if (node.type === 'table' || node.type === 'view') {
        openTableTab(node);
        return;
      }
      if (node.type !== 'connection' || connectionStore.getState().activeConnections.has(node.connectionId)) return;
      const config = savedRecord(node.connectionId);
      if (config) void connectFromTree(config, true);
    },
    toggleExpand: (node) => void operations.toggleExpand(node),
    loadChildren: (node) => void operations.loadChildren(node),
    ...nodeMenuOpeners((node, at, returnFocusTo) => setMenu({ ...at, target: { node }, returnFocusTo })),
    handleOpenPartitions: (node) => openStructureTab(node, 'schema:partitions'),
    handleOpenQueryTab: (connectionId, connectionColor, database) => openQueryTab(connectionId, connectionColor ?? '', database),
  };
  const { context: treeContext, treeProps } = useExplorerTree(store, handlers);

  const folderCount = folders.index.folders.length;
  const topLevelCount = folderCount + folders.index.ungrouped.length;

  const connectionRow = (config: ConnectionConfig, level: number, posinset: number, setsize: number) => (
    <ConnectionRootRow
      key={config.id}
      config={config}
      open={activeConnections.has(config.id)}
      connecting={connectingId === config.id}
      level={level}
      posinset={posinset}
      setsize={setsize}
      dragging={drag.draggedId === config.id}
      dragSource={drag.source(config)}
      actions={connectionActions}
    />
  );

  let content;
  if (connections.length === 0 && !connectionsLoaded) {
    content = <ExplorerLoadingState />;
  } else if (connections.length === 0) {
    content = (
      <div className="tree-empty-state">
        <span>No connections yet</span>
        <button type="button" className="btn-secondary" onClick={() => onAddConnection?.()}>
          <Plus size={14} aria-hidden="true" />
          Add Connection
        </button>
      </div>
    );
  } else {
    content = (
      <>
        <ExplorerFilterBox store={store} />
        {folders.newFolderText !== null && <NewFolderRow folders={folders} />}
        <TreeContext.Provider value={treeContext}>
          <div {...treeProps} className="object-tree" aria-label="Connections">
            {folders.index.folders.map((folder, index) => (
              <FolderRow
                key={folder.name.toLowerCase()}
                name={folder.name}
                open={!folders.collapsed.has(folder.name)}
                first={index === 0}
                highlighted={drag.isHighlighted(folder.name)}
                position={index + 1}
                setsize={topLevelCount}
                rename={folders.rename}
                dropTarget={drag.folderTarget(folder.name)}
                onToggle={folders.toggleCollapsed}
                onStartRename={folders.startRename}
                onRenameText={folders.setRenameText}
                onCommitRename={folders.commitRename}
                onCancelRename={folders.cancelRename}
                onOpenMenu={({ folder, x, y, returnFocusTo }) => setMenu({ x, y, target: { folder }, returnFocusTo })}
              >
                {folder.connections.length > 0 ? folder.connections.map((config, at) => connectionRow(config, 2, at + 1, folder.connections.length)) : null}
              </FolderRow>
            ))}
            {folders.index.ungrouped.map((config, at) => connectionRow(config, 1, folderCount + at + 1, topLevelCount))}
          </div>
        </TreeContext.Provider>
      </>
    );
  }

  const folderActions = {
    rename: folders.startRename,
    remove: (folder: string) => void folders.deleteFolder(folder),
  };
  const menuContext = {
    isOpen: (connectionId: string) => connectionStore.getState().activeConnections.has(connectionId),
    savedRecord,
    folders: folders.index,
  };

  return (
    <div className="explorer-sidebar">
      <ExplorerHeader onAddConnection={onAddConnection} onNewFolder={folders.openNewFolder} />
      <div className={drag.isHighlighted(null) ? 'sidebar-content sidebar-drop-active' : 'sidebar-content'} {...drag.outsideTarget}>
        {content}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          {...('node' in menu.target
            ? {
                items: nodeMenuItems(menu.target.node, menuContext, menuActions),
                label: `${menu.target.node.label} actions`,
              }
            : {
                items: folderMenuItems(menu.target.folder, folderActions),
                label: `${menu.target.folder} folder actions`,
              })}
          returnFocusTo={menu.returnFocusTo}
          onClose={() => setMenu(null)}
        />
      )}
      {pendingConfirm && (
        <ConfirmDialog
          title={pendingConfirm.title}
          message={pendingConfirm.message}
          confirmLabel={pendingConfirm.confirmLabel ?? pendingConfirm.title}
          danger
          onConfirm={async () => {
            await pendingConfirm.action();
            setPendingConfirm(null);
          }}
          onCancel={() => setPendingConfirm(null)}
        />
      )}
      {edited && <ConnectionDialog editConfig={edited.config} duplicate={edited.duplicate} askFor={edited.askFor} onClose={() => setEdited(null)} />}
    </div>
  );
}

export const ExplorerSidebar = memo(ExplorerSidebarView);
