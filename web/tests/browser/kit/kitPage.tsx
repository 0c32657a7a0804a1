// A test-only page that mounts the shared kit (dialog, confirmation, context menu, drop-down select,
// toasts, error block) and the connection dialog in any of its modes on the page's own styles, theme,
// fonts and zoom, and lets a browser test open each piece and choose the theme through `window.__kit`;
// the page's stores reach the test through the same hook as on the real page. Invariant: it only
// composes the shipped components and hooks; nothing here changes how they behave, so what a test
// sees is what the page's views get.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/styles/fonts.css';
import '../../../src/styles/global.css';
import '../../../src/components/controls.css';
import { ConfirmDialog } from '../../../src/components/ConfirmDialog';
import { ConnectionDialog } from '../../../src/connections/ConnectionDialog';
import { ContextMenu, type MenuItem } from '../../../src/components/ContextMenu';
import { CopyableError } from '../../../src/components/CopyableError';
import { CustomSelect } from '../../../src/components/CustomSelect';
import { Dialog } from '../../../src/components/Dialog';
import { ToastContainer } from '../../../src/components/ToastContainer';
import type { ConnectionConfig } from '../../../src/lib/records';
import { callTestHook } from '../../../src/lib/testHook';
import { toastStore, type ToastType } from '../../../src/lib/toastStore';
import { getZoomFactor } from '../../../src/lib/zoom';
import '../../../src/shell/AppRoot.css';
import { useFontSettings } from '../../../src/shell/useFontSettings';
import { useInterfaceZoom } from '../../../src/shell/useInterfaceZoom';
import { useThemeChoice } from '../../../src/shell/useThemeChoice';

export interface KitControls {
  /** A dialog whose title, body and error block all show `text`; it opens a nested dialog on demand. */
  openDialog(text: string): void;
  openConfirm(message: string, danger: boolean): void;
  /** The connection dialog: new without a record, edit with one, duplicate with `duplicate` set. */
  openConnectionDialog(editConfig?: ConnectionConfig, duplicate?: boolean): void;
  addToast(message: string, type?: ToastType): void;
  /** Chooses a theme as the status bar's picker does. */
  chooseTheme(id: string): void;
  /** What the page did, in order: menu actions, dialog closes (the connection dialog's included), confirmations. */
  log: string[];
}

declare global {
  interface Window {
    __kit?: KitControls;
  }
}

const log: string[] = [];

function menuItems(): MenuItem[] {
  const record = (label: string) => () => log.push(`menu:${label}`);
  return [
    { label: 'Copy', action: record('Copy') },
    { label: 'Rename', action: record('Rename') },
    { label: '---' },
    {
      label: 'Export',
      children: [
        { label: 'CSV', action: record('CSV') },
        { label: 'JSON', action: record('JSON') },
      ],
    },
    { label: 'Delete', action: record('Delete') },
  ];
}

function TextDialog({ text, onClose }: { text: string; onClose: () => void }) {
  const [innerOpen, setInnerOpen] = useState(false);
  return (
    <Dialog onClose={onClose} labelledBy="kit-dialog-title" testId="kit-dialog">
      <div className="dialog-header">
        <h2 id="kit-dialog-title">{text}</h2>
      </div>
      <div className="dialog-body">
        <div className="form-group">
          <label htmlFor="kit-name">Name</label>
          <input id="kit-name" defaultValue={text} />
        </div>
        <CopyableError message={text} />
      </div>
      <div className="dialog-footer">
        <button type="button" className="btn-secondary" onClick={() => setInnerOpen(true)}>
          Open inner
        </button>
        <button type="button" className="btn-primary" onClick={onClose}>
          Save
        </button>
      </div>
      {innerOpen && (
        <Dialog
          onClose={() => {
            log.push('inner closed');
            setInnerOpen(false);
          }}
          label="Inner"
          testId="kit-inner-dialog"
        >
          <div className="dialog-body">
            <button type="button" className="btn-primary">
              Inner action
            </button>
          </div>
        </Dialog>
      )}
    </Dialog>
  );
}

const fruit = ['Apple', 'Banana', 'Cherry', 'Damson', 'Elderberry', 'Fig', 'Grape', 'Hazelnut', 'Kiwi', 'Lemon'].map((label) => ({
  value: label.toLowerCase(),
  label,
}));

function KitBench() {
  const [, chooseTheme] = useThemeChoice();
  const [choice, setChoice] = useState('apple');
  useFontSettings();
  useInterfaceZoom();
  const [dialogText, setDialogText] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ message: string; danger: boolean } | null>(null);
  const [connectionDialog, setConnectionDialog] = useState<{ editConfig?: ConnectionConfig; duplicate?: boolean } | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const surfaceRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    window.__kit = {
      openDialog: setDialogText,
      openConfirm: (message, danger) => setConfirm({ message, danger }),
      openConnectionDialog: (editConfig, duplicate) => setConnectionDialog({ editConfig, duplicate }),
      addToast: (message, type) => toastStore.getState().addToast(message, type),
      chooseTheme,
      log,
    };
  }, [chooseTheme]);

  // As every view places its menus: mouse coordinates divided by the page's zoom.
  const openMenu = (event: MouseEvent) => {
    event.preventDefault();
    const zoom = getZoomFactor();
    setMenuAt({ x: event.clientX / zoom, y: event.clientY / zoom });
  };

  return (
    <div className="app-root">
      <div style={{ position: 'fixed', left: 40, top: 40 }}>
        <CustomSelect value={choice} options={fruit} onChange={setChoice} portal ariaLabel="Fruit above" />
      </div>
      <button
        ref={surfaceRef}
        type="button"
        className="kit-surface"
        style={{ flex: 1, border: 'none', outline: 'none', background: 'transparent', color: 'var(--text-muted)' }}
        onContextMenu={openMenu}
      >
        Right-click for the menu
      </button>
      <div style={{ position: 'fixed', left: 40, bottom: 40 }}>
        <CustomSelect value={choice} options={fruit} onChange={setChoice} portal ariaLabel="Fruit below" />
      </div>
      {dialogText !== null && (
        <TextDialog
          text={dialogText}
          onClose={() => {
            log.push('dialog closed');
            setDialogText(null);
          }}
        />
      )}
      {confirm && (
        <ConfirmDialog
          title="Drop table?"
          message={confirm.message}
          confirmLabel="Drop"
          danger={confirm.danger}
          onConfirm={() => {
            log.push('confirmed');
            setConfirm(null);
          }}
          onCancel={() => {
            log.push('cancelled');
            setConfirm(null);
          }}
        />
      )}
      {menuAt && (
        <ContextMenu x={menuAt.x} y={menuAt.y} items={menuItems()} label="Table actions" returnFocusTo={surfaceRef.current} onClose={() => setMenuAt(null)} />
      )}
      {connectionDialog && (
        <ConnectionDialog
          {...connectionDialog}
          onClose={() => {
            log.push('connection dialog closed');
            setConnectionDialog(null);
          }}
        />
      )}
      <ToastContainer />
    </div>
  );
}

callTestHook();
createRoot(document.getElementById('root')!).render(<KitBench />);
