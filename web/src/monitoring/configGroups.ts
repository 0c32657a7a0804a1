// The server's settings as the configuration panel lists them: searched, grouped by category in
// the order the server answered, with the counts of changed and restart-waiting settings.
import type { ServerSetting } from '../lib/records';

export interface SettingGroup {
  category: string;
  settings: ServerSetting[];
}

export function isSearching(search: string): boolean {
  return search.trim() !== '';
}

/** A setting whose value came from anywhere but the built-in default. */
export function isModified(setting: ServerSetting): boolean {
  return setting.source !== '' && setting.source !== 'default';
}

export function groupSettings(settings: ServerSetting[], search: string): SettingGroup[] {
  const needle = search.toLowerCase();
  const visible = isSearching(search)
    ? settings.filter((setting) =>
        [setting.name, setting.category, setting.description, setting.setting].some((text) => text.toLowerCase().includes(needle)),
      )
    : settings;
  const groups = new Map<string, ServerSetting[]>();
  for (const setting of visible) {
    const group = groups.get(setting.category);
    if (group) group.push(setting);
    else groups.set(setting.category, [setting]);
  }
  return [...groups].map(([category, entries]) => ({ category, settings: entries }));
}
