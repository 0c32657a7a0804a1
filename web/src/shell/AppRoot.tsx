// The page's single top-level view: the title bar, the sidebar with its resize handle, the main area
// with the open tabs or the welcome screen, and every dialog of the page. It loads the saved
// connections once, applies the theme, fonts and zoom, and installs the page-wide key and wheel
// handlers and the editor prefetch. Invariant: the handlers and the prefetch are installed once per
// mount and removed when the view goes away; which dialog is open lives here, in no store.
import { useEffect, useState } from 'react';
import '../components/controls.css';
import { ToastContainer } from '../components/ToastContainer';
import { HostKeyChangedDialog } from '../connections/HostKeyChangedDialog';
import { KnownHostsDialog } from '../connections/KnownHostsDialog';
import { TunnelSecretPrompt } from '../connections/TunnelSecretPrompt';
import { connectionStore } from '../lib/connectionStore';
import { prefetchEditorChunks } from '../lib/editorChunks';
import { tabStore } from '../lib/tabStore';
import { defaultZoom, zoomChangeForKey, zoomChangeForWheel } from '../lib/zoom';
import { PreferencesDialog } from '../preferences/PreferencesDialog';
import './AppRoot.css';
import { TabBar } from './TabBar';
import { TabContent } from './TabContent';
import { TitleBar } from './TitleBar';
import { useFontSettings } from './useFontSettings';
import { useInterfaceZoom } from './useInterfaceZoom';
import { useSidebarWidth } from './useSidebarWidth';
import { useThemeChoice } from './useThemeChoice';
import { WelcomeScreen } from './WelcomeScreen';

export function AppRoot() {
  // The theme picker (status bar) will take the setter; the choice is applied from the start.
  useThemeChoice();
  useFontSettings();
  const { zoom, setZoom, indicatorVisible } = useInterfaceZoom();
  const { width: sidebarWidth, sidebarRef, startResize } = useSidebarWidth();
  const hasTabs = tabStore((state) => state.tabs.length > 0);

  // Read by the connection dialog's slot below once that dialog exists.
  const [, setConnectionDialogOpen] = useState(false);
  // Opened from the status bar's settings menu.
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [knownHostsOpen, setKnownHostsOpen] = useState(false);

  useEffect(() => {
    // A failure stays in the store, where the explorer shows it.
    void connectionStore.getState().loadConnections();
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat) return;
      const change = zoomChangeForKey(event);
      if (change) {
        event.preventDefault();
        setZoom(change);
      }
    };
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

  useEffect(() => prefetchEditorChunks(), []);

  return (
    <div className="app-root">
      <TitleBar />
      <div className="app-layout">
        <div className="sidebar" ref={sidebarRef} style={{ width: sidebarWidth, minWidth: sidebarWidth }}>
          {/* Slot: ExplorerSidebar, with onAddConnection, onCreateTable, onAlterTable, onImportData,
              onBackupRestore and onDumpRestore, each recording its dialog's target here. */}
        </div>
        <div className="sidebar-resize-handle" onMouseDown={startResize} />
        <div className="main-content">
          {hasTabs ? (
            <>
              <TabBar />
              <TabContent />
            </>
          ) : (
            <WelcomeScreen onNewConnection={() => setConnectionDialogOpen(true)} />
          )}
          {/* Slot: StatusBar, which takes over the zoom indicator and opens the preferences, the
              known hosts and the theme picker. */}
          {indicatorVisible && (
            <button
              type="button"
              className="zoom-indicator"
              title="Reset Zoom (Ctrl+0)"
              aria-label={`Zoom ${zoom}%. Reset zoom`}
              onClick={() => setZoom(defaultZoom())}
            >
              {zoom}%
            </button>
          )}
        </div>
      </div>
      {/* Slots, in this order, each mounted while its target is set and clearing it on close:
          ConnectionDialog (a new connection), CreateTableDialog, AlterTableDialog, the import dialog
          (its onImported calls connectionStore's invalidateTableData and leaves it open), the backup
          and restore dialog, the dump and restore dialog, KeyboardShortcutsDialog. */}
      <ToastContainer />
      <TunnelSecretPrompt />
      <HostKeyChangedDialog />
      {preferencesOpen && <PreferencesDialog onClose={() => setPreferencesOpen(false)} />}
      <KnownHostsDialog open={knownHostsOpen} onClose={() => setKnownHostsOpen(false)} />
    </div>
  );
}
