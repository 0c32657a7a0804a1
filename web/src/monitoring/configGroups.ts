// The server's settings as the configuration panel lists them: searched, grouped by category in
// the order the server answered, with the counts of changed and restart-waiting settings (this
// program's own session settings are not the server's changes).
import type { ServerSetting } from '../lib/records';

export interface SettingGroup {
  category: string;
  settings: ServerSetting[];
}

export function isSearching(search: string): boolean {
  return search.trim() !== '';
}

/**
 * A setting the server's configuration changed: its value came from anywhere but the built-in
 * default, and is not one this program sets for its own sessions.
 */
export function isModified(setting: ServerSetting): boolean {
  return setting.source !== '' && setting.source !== 'default' && !setting.set_by_program;
}

export function groupSettings(settings: ServerSetting[], search: string): SettingGroup[] {
  const needle = search.toLowerCase();
  const visible = isSearching(search)
    ? settings.filter((setting) => [setting.name, setting.category, setting.description, setting.setting].some((text) => text.toLowerCase().includes(needle)))
    : settings;
  const groups = new Map<string, ServerSetting[]>();
  for (const setting of visible) {
    const group = groups.get(setting.category);
    if (group) group.push(setting);
    else groups.set(setting.category, [setting]);
  }
  return [...groups].map(([category, entries]) => ({ category, settings: entries }));
}
