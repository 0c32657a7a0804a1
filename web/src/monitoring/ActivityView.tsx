// The monitoring dashboard of one open connection: a toolbar with the sub-tabs and the live toggle,
// and below it the selected sub-tab's panel. Invariant: only the selected panel is mounted, and one
// pause flag holds for every polled panel.
import { useState, type ComponentType } from 'react';
import { ChartColumn, Lock, Pause, Play, Settings, Users, type LucideProps } from 'lucide-react';
import { DatabaseOverviewPanel } from './DatabaseOverviewPanel';
import { LocksPanel } from './LocksPanel';
import { ServerConfigPanel } from './ServerConfigPanel';
import { SessionsPanel } from './SessionsPanel';
import './ActivityView.css';

type SubTab = 'overview' | 'sessions' | 'locks' | 'config';

const subTabs: { key: SubTab; label: string; icon: ComponentType<LucideProps> }[] = [
  { key: 'overview', label: 'Overview', icon: ChartColumn },
  { key: 'sessions', label: 'Sessions', icon: Users },
  { key: 'locks', label: 'Locks', icon: Lock },
  { key: 'config', label: 'Configuration', icon: Settings },
];

export function ActivityView({ connectionId }: { connectionId: string }) {
  const [selected, setSelected] = useState<SubTab>('overview');
  const [paused, setPaused] = useState(false);
  const label = subTabs.find((tab) => tab.key === selected)?.label ?? 'Overview';

  let panel;
  switch (selected) {
    case 'sessions':
      panel = <SessionsPanel connectionId={connectionId} paused={paused} />;
      break;
    case 'locks':
      panel = <LocksPanel connectionId={connectionId} paused={paused} />;
      break;
    case 'config':
      panel = <ServerConfigPanel connectionId={connectionId} />;
      break;
    default:
      panel = <DatabaseOverviewPanel connectionId={connectionId} paused={paused} />;
  }

  return (
    <div className="activity-dashboard">
      <div className="activity-toolbar">
        <div className="activity-toolbar-left">
          <div className="activity-heading">
            <span className="activity-kicker">Activity</span>
            <span className="activity-title">{label}</span>
          </div>
          <div className="dashboard-sub-tabs">
            {subTabs.map(({ key, label: text, icon: Icon }) => (
              <button
                key={key}
                type="button"
                className={`dashboard-sub-tab${key === selected ? ' active' : ''}`}
                aria-pressed={key === selected}
                onClick={() => setSelected(key)}
              >
                <Icon size={14} aria-hidden="true" />
                {text}
              </button>
            ))}
          </div>
        </div>
        <div className="activity-toolbar-right">
          {selected !== 'config' && (
            <button
              type="button"
              className={`activity-live-toggle ${paused ? 'paused' : 'live'}`}
              title={paused ? 'Resume auto-refresh' : 'Pause auto-refresh'}
              onClick={() => setPaused((value) => !value)}
            >
              <span className="activity-live-dot" aria-hidden="true" />
              {paused ? <Play size={14} aria-hidden="true" /> : <Pause size={14} aria-hidden="true" />}
              {paused ? 'Paused' : 'Live'}
            </button>
          )}
        </div>
      </div>
      {panel}
    </div>
  );
}
