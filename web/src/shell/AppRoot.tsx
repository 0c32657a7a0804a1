// The page's single top-level view: the title bar, the sidebar with its resize handle, the main area
// with the open tabs or the welcome screen over the status bar, and every dialog of the page. It
// loads the saved connections once, applies the theme, fonts and zoom, and installs the page-wide key
// and wheel handlers and the prefetch of the lazy views. Invariant: the handlers and the prefetch are
// installed once per mount and removed when the view goes away; which dialog is open lives here, in
// no store.
import { useCallback, useEffect, useState } from 'react';
import '../components/controls.css';
import { ToastContainer } from '../components/ToastContainer';
import { connectionStore } from '../lib/connectionStore';
import { ExplorerSidebar } from './explorerChunk';
import {
  AlterTableDialog,
  BackupRestoreDialog,
  ConnectionDialog,
  CreateTableDialog,
  DumpRestoreDialog,
  HostKeyChangedDialog,
  ImportDialog,
  KeyboardShortcutsDialog,
  KnownHostsDialog,
  PreferencesDialog,
  TunnelSecretPrompt,
} from './dialogChunks';
import { prefetchViewChunks, TabArea } from './viewChunks';
import { tabStore } from '../lib/tabStore';
import { defaultZoom, zoomChangeForWheel } from '../lib/zoom';
import './AppRoot.css';
import { handleGlobalKey } from './keyboardShortcuts';
import { StatusBar } from './StatusBar';
import { TitleBar } from './TitleBar';
import { useFontSettings } from './useFontSettings';
import { useInterfaceZoom } from './useInterfaceZoom';
import { useSidebarWidth } from './useSidebarWidth';
import { useThemeChoice } from './useThemeChoice';
import { WelcomeScreen } from './WelcomeScreen';

/** Where the create-table dialog makes its table; the colour stays with the target, not the dialog. */
interface CreateTableTarget {
  connectionId: string;
  connectionColor: string;
  database: string;
  schema: string;
}

/** The table the alter-table dialog is open on; the colour is kept but not handed to the dialog. */
interface AlterTableTarget {
  connectionId: string;
  connectionColor: string;
  database: string;
  schema: string;
  tableName: string;
}

/** A database that the backup/restore or the dump/restore dialog is open on. */
interface DatabaseTarget {
  connectionId: string;
  database: string;
}

export function AppRoot() {
  const [themeId, setThemeId] = useThemeChoice();
  useFontSettings();
  const { zoom, setZoom, indicatorVisible } = useInterfaceZoom();
  const { width: sidebarWidth, sidebarRef, startResize } = useSidebarWidth();
  const hasTabs = tabStore((state) => state.tabs.length > 0);
  // The connection store's questions: their dialogs come from their chunks only while one is asked.
  const secretAsked = connectionStore((state) => state.pendingPassphrasePrompt !== null);
  const hostKeyAsked = connectionStore((state) => state.pendingHostKeyMismatch !== null);

  const [connectionDialogOpen, setConnectionDialogOpen] = useState(false);
  // One function for the whole mount, so the memoised explorer is not redrawn by the root's renders.
  const openConnectionDialog = useCallback(() => setConnectionDialogOpen(true), []);
  const [createTableTarget, setCreateTableTarget] = useState<CreateTableTarget | null>(null);
  const openCreateTable = useCallback(
    (connectionId: string, connectionColor: string, database: string, schema: string) =>
      setCreateTableTarget({ connectionId, connectionColor, database, schema }),
    [],
  );
  const [alterTarget, setAlterTarget] = useState<AlterTableTarget | null>(null);
  const openAlterTable = useCallback(
    (connectionId: string, connectionColor: string, database: string, schema: string, tableName: string) =>
      setAlterTarget({ connectionId, connectionColor, database, schema, tableName }),
    [],
  );
  const [importTarget, setImportTarget] = useState<AlterTableTarget | null>(null);
  const openImport = useCallback(
    (connectionId: string, connectionColor: string, database: string, schema: string, tableName: string) =>
      setImportTarget({ connectionId, connectionColor, database, schema, tableName }),
    [],
  );
  const [backupTarget, setBackupTarget] = useState<DatabaseTarget | null>(null);
  const openBackupRestore = useCallback((connectionId: string, _connectionColor: string, database: string) => setBackupTarget({ connectionId, database }), []);
  const [dumpSource, setDumpSource] = useState<DatabaseTarget | null>(null);
  const openDumpRestore = useCallback((connectionId: string, database: string) => setDumpSource({ connectionId, database }), []);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [knownHostsOpen, setKnownHostsOpen] = useState(false);
  // Kept mounted once opened, so a later opening shows the last list while it reloads.
  const [knownHostsOpened, setKnownHostsOpened] = useState(false);
  const [themePickerOpen, setThemePickerOpen] = useState(false);
  const [settingsMenuOpen, setSettingsMenuOpen] = useState(false);

  useEffect(() => {
    // A failure stays in the store, where the explorer shows it.
    void connectionStore.getState().loadConnections();
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) =>
      handleGlobalKey(event, {
        toggleShortcutsDialog: () => setShortcutsOpen((open) => !open),
        changeZoom: setZoom,
      });
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      setZoom(zoomChangeForWheel(event));
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('wheel', onWheel);
    };
  }, [setZoom]);

  useEffect(() => prefetchViewChunks(), []);

  return (
    <div className="app-root">
      <TitleBar />
      <div className="app-layout">
        <div className="sidebar" ref={sidebarRef} style={{ width: sidebarWidth, minWidth: sidebarWidth }}>
          <ExplorerSidebar
            onAddConnection={openConnectionDialog}
            onCreateTable={openCreateTable}
            onAlterTable={openAlterTable}
            onImportData={openImport}
            onBackupRestore={openBackupRestore}
            onDumpRestore={openDumpRestore}
          />
        </div>
        <div className="sidebar-resize-handle" onMouseDown={startResize} />
        <div className="main-content">
          {hasTabs ? <TabArea /> : <WelcomeScreen onNewConnection={openConnectionDialog} />}
          <StatusBar
            zoom={zoom}
            zoomIndicatorVisible={indicatorVisible}
            onResetZoom={() => setZoom(defaultZoom())}
            onShowShortcuts={() => setShortcutsOpen(true)}
            themeId={themeId}
            onThemeChange={setThemeId}
            themePickerOpen={themePickerOpen}
            onThemePickerOpenChange={setThemePickerOpen}
            settingsMenuOpen={settingsMenuOpen}
            onSettingsMenuOpenChange={setSettingsMenuOpen}
            onOpenPreferences={() => setPreferencesOpen(true)}
            onOpenKnownHosts={() => {
              setKnownHostsOpen(true);
              setKnownHostsOpened(true);
            }}
          />
        </div>
      </div>
      {connectionDialogOpen && <ConnectionDialog onClose={() => setConnectionDialogOpen(false)} />}
      {createTableTarget && (
        <CreateTableDialog
          connectionId={createTableTarget.connectionId}
          database={createTableTarget.database}
          schema={createTableTarget.schema}
          onClose={() => setCreateTableTarget(null)}
          onCreated={() => {
            // The explorer and the open views of the connection reread its catalog.
            connectionStore.getState().invalidateSchema(createTableTarget.connectionId);
            setCreateTableTarget(null);
          }}
        />
      )}
      {alterTarget && (
        <AlterTableDialog
          connectionId={alterTarget.connectionId}
          database={alterTarget.database}
          schema={alterTarget.schema}
          tableName={alterTarget.tableName}
          onClose={() => setAlterTarget(null)}
          onAltered={() => setAlterTarget(null)}
          onTableRenamed={(tableName) => setAlterTarget({ ...alterTarget, tableName })}
        />
      )}
      {importTarget && (
        <ImportDialog
          connectionId={importTarget.connectionId}
          database={importTarget.database}
          schema={importTarget.schema}
          tableName={importTarget.tableName}
          onClose={() => setImportTarget(null)}
          onImported={() =>
            // Open views of the table reload their rows; the dialog stays to show the count.
            connectionStore.getState().invalidateTableData(importTarget.connectionId, importTarget.database, importTarget.schema, importTarget.tableName)
          }
        />
      )}
      {backupTarget && <BackupRestoreDialog connectionId={backupTarget.connectionId} database={backupTarget.database} onClose={() => setBackupTarget(null)} />}
      {dumpSource && (
        <DumpRestoreDialog sourceConnectionId={dumpSource.connectionId} sourceDatabase={dumpSource.database} onClose={() => setDumpSource(null)} />
      )}
      {shortcutsOpen && <KeyboardShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
      <ToastContainer />
      {secretAsked && <TunnelSecretPrompt />}
      {hostKeyAsked && <HostKeyChangedDialog />}
      {preferencesOpen && <PreferencesDialog onClose={() => setPreferencesOpen(false)} />}
      {knownHostsOpened && <KnownHostsDialog open={knownHostsOpen} onClose={() => setKnownHostsOpen(false)} />}
    </div>
  );
}
