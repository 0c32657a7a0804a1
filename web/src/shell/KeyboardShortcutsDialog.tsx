// The list of every keyboard shortcut of the page, one table per group, each key drawn as its own cap.
// Invariant: the rows come from `shortcutGroups` only, so the list and the bindings' descriptions
// are kept in one place.
import { useId } from 'react';
import { Keyboard, X } from 'lucide-react';
import { Dialog } from '../components/Dialog';
import { isMacPlatform, keyCap, shortcutGroups } from './keyboardShortcuts';
import './KeyboardShortcutsDialog.css';

export function KeyboardShortcutsDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const mac = isMacPlatform();
  return (
    <Dialog onClose={onClose} className="dialog keyboard-shortcuts-dialog" labelledBy={titleId}>
      <div className="dialog-header">
        <h2 id={titleId}>
          <Keyboard size={18} aria-hidden="true" />
          Keyboard Shortcuts
        </h2>
        <button type="button" className="btn-icon" aria-label="Close" title="Close" data-dialog-close onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="keyboard-shortcuts-body">
        {shortcutGroups.map((group) => (
          <table key={group.title} className="keyboard-shortcuts-table">
            <caption className="keyboard-shortcuts-group">{group.title}</caption>
            <tbody>
              {group.shortcuts.map((shortcut) => (
                <tr key={shortcut.description}>
                  <td className="keyboard-shortcuts-keys">
                    {shortcut.keys.map((key) => (
                      <kbd key={key} className="keyboard-key">
                        {keyCap(key, mac)}
                      </kbd>
                    ))}
                  </td>
                  <td className="keyboard-shortcuts-desc">{shortcut.description}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ))}
      </div>
    </Dialog>
  );
}
