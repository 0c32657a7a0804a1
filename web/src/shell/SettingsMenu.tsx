// The status bar's settings menu: the way to the preferences and to the recorded SSH host keys.
// Invariant: the gear button has the focus before a dialog opens, so the dialog hands it back there.
import { useRef } from 'react';
import { Settings, ShieldCheck, SlidersHorizontal } from 'lucide-react';
import { PopoverButton } from './PopoverMenu';

export interface SettingsMenuProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenPreferences: () => void;
  onOpenKnownHosts: () => void;
}

export function SettingsMenu({ open, onOpenChange, onOpenPreferences, onOpenKnownHosts }: SettingsMenuProps) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const choose = (openDialog: () => void) => {
    buttonRef.current?.focus();
    onOpenChange(false);
    openDialog();
  };

  return (
    <PopoverButton
      open={open}
      onOpenChange={onOpenChange}
      buttonRef={buttonRef}
      title="Settings"
      label="Settings"
      icon={<Settings size={14} aria-hidden="true" />}
      menuLabel="Settings"
    >
      <div role="group" aria-labelledby="settings-group-label" className="theme-picker-group">
        <div id="settings-group-label" className="theme-picker-group-label">
          Settings
        </div>
        <button
          type="button"
          role="menuitem"
          tabIndex={-1}
          className="theme-picker-item"
          data-testid="preferences-menu-item"
          onClick={() => choose(onOpenPreferences)}
        >
          <SlidersHorizontal size={13} aria-hidden="true" />
          <span className="theme-picker-name">Preferences</span>
        </button>
        <button type="button" role="menuitem" tabIndex={-1} className="theme-picker-item" onClick={() => choose(onOpenKnownHosts)}>
          <ShieldCheck size={13} aria-hidden="true" />
          <span className="theme-picker-name">SSH known hosts</span>
        </button>
      </div>
    </PopoverButton>
  );
}
