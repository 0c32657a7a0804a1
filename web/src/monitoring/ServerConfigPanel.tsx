// The server's settings, loaded once per mount, in collapsible category sections with a search;
// changed settings and those waiting for a restart are marked, and so are the session settings this
// program sets itself, which are not counted as the server's changes.
import { useMemo, useState } from 'react';
import { ChevronDown, ChevronRight, Settings, TriangleAlert } from 'lucide-react';
import { api } from '../lib/api';
import type { ServerSetting } from '../lib/records';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import { excerpt } from './activityText';
import { groupSettings, isModified, isSearching } from './configGroups';
import { CountChip, PanelEmpty, PanelError, PanelLoading, PanelSearch } from './PanelFrame';

const noSettings: ServerSetting[] = [];

function SettingRow({ setting }: { setting: ServerSetting }) {
  const modified = isModified(setting);
  return (
    <tr className={setting.pending_restart ? 'config-restart-row' : undefined}>
      <td className="config-name">{setting.name}</td>
      <td className="config-value">{setting.setting}</td>
      <td className="info-cell-muted">{setting.unit || '-'}</td>
      <td>
        <span className="config-context">{setting.context}</span>
      </td>
      <td className={modified ? 'config-source modified' : 'config-source'}>
        {/* A server that names no source says nothing of where its own value came from. */}
        {setting.source || (setting.set_by_program ? '' : 'default')}
        {setting.set_by_program && <span className="config-own-mark">set by this program</span>}
      </td>
      <td className="config-description" title={setting.description}>
        {excerpt(setting.description, 80)}
      </td>
      <td>
        {setting.pending_restart && (
          <span className="config-restart-icon" title="Pending restart">
            <TriangleAlert size={13} aria-label="Pending restart" />
          </span>
        )}
      </td>
    </tr>
  );
}

export function ServerConfigPanel({ connectionId }: { connectionId: string }) {
  const answer = useCommandAnswer(async () => await api.getServerConfig({ connection_id: connectionId }), [connectionId]);
  const { loading, error } = answer;
  const settings = answer.value ?? noSettings;
  const [search, setSearch] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());

  const searching = isSearching(search);
  const groups = useMemo(() => groupSettings(settings, search), [settings, search]);
  const modifiedCount = useMemo(() => settings.filter(isModified).length, [settings]);
  const restartCount = useMemo(() => settings.filter((setting) => setting.pending_restart).length, [settings]);
  const allExpanded = !searching && groups.length > 0 && expanded.size === groups.length;

  const toggle = (category: string) => {
    if (searching) return;
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(category)) next.add(category);
      return next;
    });
  };

  if (loading) return <PanelLoading text="Loading configuration..." />;

  return (
    <div className="dashboard-sub-content">
      <PanelError error={error} />
      <div className="activity-sub-toolbar">
        <CountChip>{settings.length} settings</CountChip>
        <CountChip>{groups.length} categories</CountChip>
        {modifiedCount > 0 && <span className="config-modified-badge">{modifiedCount} modified</span>}
        {restartCount > 0 && (
          <span className="config-restart-badge">
            <TriangleAlert size={12} aria-hidden="true" />
            {restartCount} pending restart
          </span>
        )}
        <span className="activity-spacer" />
        {!searching && (
          <button type="button" className="btn-ghost" onClick={() => setExpanded(allExpanded ? new Set() : new Set(groups.map((group) => group.category)))}>
            {allExpanded ? 'Collapse all' : 'Expand all'}
          </button>
        )}
        <PanelSearch value={search} onChange={setSearch} label="Search settings" placeholder="Search settings..." />
      </div>
      <div className="activity-content">
        {groups.length === 0 ? (
          <PanelEmpty icon={Settings} text="No matching settings" />
        ) : (
          groups.map(({ category, settings: entries }) => {
            const open = searching || expanded.has(category);
            return (
              <section key={category} className="config-category">
                <div
                  className="config-category-header"
                  role="button"
                  tabIndex={0}
                  aria-expanded={open}
                  onClick={() => toggle(category)}
                  onKeyDown={(event) => (event.key === 'Enter' || event.key === ' ') && toggle(category)}
                >
                  {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                  <span className="config-category-name">{category}</span>
                  <span className="config-category-count">{entries.length}</span>
                  {entries.some((entry) => entry.pending_restart) && <TriangleAlert size={12} className="config-restart-icon" aria-hidden="true" />}
                </div>
                {open && (
                  <table className="info-table config-table">
                    <thead>
                      <tr>
                        <th>Name</th>
                        <th>Value</th>
                        <th>Unit</th>
                        <th>Context</th>
                        <th>Source</th>
                        <th>Description</th>
                        <th aria-label="Pending restart" />
                      </tr>
                    </thead>
                    <tbody>
                      {entries.map((entry) => (
                        <SettingRow key={entry.name} setting={entry} />
                      ))}
                    </tbody>
                  </table>
                )}
              </section>
            );
          })
        )}
      </div>
    </div>
  );
}
