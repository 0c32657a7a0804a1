// The status bar's theme chooser: every theme by group, the current one checked.
// Invariant: choosing goes through the root's setter, which applies and stores the theme; a stored
// id that names no theme checks nothing.
import { useRef } from 'react';
import { Check, Palette } from 'lucide-react';
import { themes, type ThemeGroup } from '../lib/themes';
import { PopoverButton } from './PopoverMenu';

const groups: { group: ThemeGroup; heading: string }[] = [
  { group: 'dark', heading: 'Dark' },
  { group: 'light', heading: 'Light' },
];

export interface ThemePickerProps {
  themeId: string;
  onThemeChange: (id: string) => void;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function ThemePicker({ themeId, onThemeChange, open, onOpenChange }: ThemePickerProps) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const choose = (id: string) => {
    onThemeChange(id);
    onOpenChange(false);
    buttonRef.current?.focus();
  };

  return (
    <PopoverButton
      open={open}
      onOpenChange={onOpenChange}
      buttonRef={buttonRef}
      title="Change Theme"
      label="Change theme"
      icon={<Palette size={14} aria-hidden="true" />}
      menuLabel="Theme"
    >
      {groups.map(({ group, heading }) => (
        <div key={group} role="group" aria-labelledby={`theme-group-${group}`} className="theme-picker-group">
          <div id={`theme-group-${group}`} className="theme-picker-group-label">
            {heading}
          </div>
          {themes
            .filter((theme) => theme.group === group)
            .map((theme) => {
              const current = theme.id === themeId;
              return (
                <button
                  key={theme.id}
                  type="button"
                  role="menuitemradio"
                  aria-checked={current}
                  tabIndex={-1}
                  className={current ? 'theme-picker-item active' : 'theme-picker-item'}
                  onClick={() => choose(theme.id)}
                >
                  <span className="theme-picker-name">{theme.name}</span>
                  {current && <Check size={13} aria-hidden="true" />}
                </button>
              );
            })}
        </div>
      ))}
    </PopoverButton>
  );
}
