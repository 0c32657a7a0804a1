// The strip at the bottom of the main area: the program's resource use at the left; the zoom
// indicator, the shortcuts button, the theme picker and the settings menu at the right.
// Invariant: the bar owns no interface state; the theme, the zoom and which dialog or popover is
// open belong to the root, which passes them in with their setters.
import { Keyboard } from 'lucide-react';
import { ResourceMeter } from './ResourceMeter';
import { SettingsMenu } from './SettingsMenu';
import { ThemePicker } from './ThemePicker';
import { ZoomIndicator } from './ZoomIndicator';
import './StatusBar.css';

export interface StatusBarProps {
  zoom: number;
  zoomIndicatorVisible: boolean;
  onResetZoom: () => void;
  onShowShortcuts: () => void;
  themeId: string;
  onThemeChange: (id: string) => void;
  themePickerOpen: boolean;
  onThemePickerOpenChange: (open: boolean) => void;
  settingsMenuOpen: boolean;
  onSettingsMenuOpenChange: (open: boolean) => void;
  onOpenPreferences: () => void;
  onOpenKnownHosts: () => void;
}

export function StatusBar(props: StatusBarProps) {
  return (
    <div className="statusbar">
      <div className="statusbar-left">
        <ResourceMeter />
      </div>
      <div className="statusbar-right">
        {props.zoomIndicatorVisible && <ZoomIndicator zoom={props.zoom} onReset={props.onResetZoom} />}
        <button type="button" className="btn-icon" title="Keyboard Shortcuts (Ctrl+?)" aria-label="Keyboard shortcuts" onClick={props.onShowShortcuts}>
          <Keyboard size={14} aria-hidden="true" />
        </button>
        <ThemePicker themeId={props.themeId} onThemeChange={props.onThemeChange} open={props.themePickerOpen} onOpenChange={props.onThemePickerOpenChange} />
        <SettingsMenu
          open={props.settingsMenuOpen}
          onOpenChange={props.onSettingsMenuOpenChange}
          onOpenPreferences={props.onOpenPreferences}
          onOpenKnownHosts={props.onOpenKnownHosts}
        />
      </div>
    </div>
  );
}
