// The main area below the tab bar: one wrapper per open tab, only the active one displayed.
// Invariant: a tab's view stays mounted from the tab's opening to its closing (wrappers keyed by tab
// id), so switching tabs keeps editor text, pending edits and running requests; a switch changes only
// which wrapper is displayed and the value of ActiveTabContext.
import { lazy, Suspense, type CSSProperties } from 'react';
import {
  loadActivityView,
  loadDDLViewer,
  loadQueryConsole,
  loadQueryStatsView,
  loadRolesView,
  loadSchemaDiagram,
  loadTableStatsView,
  loadTableView,
} from './viewChunks';
import { tabStore, type Tab } from '../lib/tabStore';
import { ActiveTabContext } from '../lib/activeTab';
import { TabErrorBoundary } from './TabErrorBoundary';

// The same loaders as the idle-time prefetch, so a prefetched chunk is not fetched again.
const QueryConsole = lazy(() => loadQueryConsole().then((chunk) => ({ default: chunk.QueryConsole })));
const DDLViewer = lazy(() => loadDDLViewer().then((chunk) => ({ default: chunk.DDLViewer })));
// The data grid is most of the page's code and the first paint shows none of it.
const TableView = lazy(() => loadTableView().then((chunk) => ({ default: chunk.TableView })));
// The dashboard carries Chart.js, which the rest of the page does without.
const ActivityView = lazy(() => loadActivityView().then((chunk) => ({ default: chunk.ActivityView })));
// The views that only a tab of their own shows stay out of the first paint too.
const SchemaDiagram = lazy(() => loadSchemaDiagram().then((chunk) => ({ default: chunk.SchemaDiagram })));
const TableStatsView = lazy(() => loadTableStatsView().then((chunk) => ({ default: chunk.TableStatsView })));
const QueryStatsView = lazy(() => loadQueryStatsView().then((chunk) => ({ default: chunk.QueryStatsView })));
const RolesView = lazy(() => loadRolesView().then((chunk) => ({ default: chunk.RolesView })));

const areaStyle: CSSProperties = { flex: '1 1 0', minHeight: 0, overflow: 'hidden' };
const shownStyle: CSSProperties = { display: 'flex', flexDirection: 'column', height: '100%' };
const hiddenStyle: CSSProperties = { display: 'none' };

/**
 * The sub-view a table tab opens on: the one it stored, else the one its type stands for. The tab
 * may come from a damaged session entry, so a stored value that is not text counts as none.
 */
export function initialSubTab(tab: Pick<Tab, 'type' | 'subTab'>): string {
  const stored: unknown = tab.subTab;
  if (typeof stored === 'string') return stored;
  switch (tab.type) {
    case 'inspector':
    case 'structure':
      return 'schema';
    case 'partitions':
      return 'schema:partitions';
    default:
      return 'data';
  }
}

function TabView({ tab }: { tab: Tab }) {
  switch (tab.type) {
    case 'query':
      return <QueryConsole tabId={tab.id} connectionId={tab.connectionId} database={tab.database} />;
    case 'ddl':
      return (
        <DDLViewer
          connectionId={tab.connectionId}
          database={tab.database}
          schema={tab.schema}
          objectName={tab.table ?? ''}
          objectType={tab.objectType ?? 'TABLE'}
        />
      );
    case 'stats':
      return <TableStatsView connectionId={tab.connectionId} database={tab.database} schema={tab.schema} table={tab.table ?? ''} />;
    case 'erd':
      return <SchemaDiagram connectionId={tab.connectionId} database={tab.database} schema={tab.schema} />;
    // The three older types are still read from stored tab lists; each opens the table view.
    case 'table':
    case 'inspector':
    case 'structure':
    case 'partitions':
      return (
        <TableView
          tabId={tab.id}
          connectionId={tab.connectionId}
          connectionColor={tab.connectionColor}
          database={tab.database}
          schema={tab.schema}
          table={tab.table ?? ''}
          initialSubTab={initialSubTab(tab)}
        />
      );
    case 'activity':
      return <ActivityView connectionId={tab.connectionId} />;
    case 'roles':
      return <RolesView connectionId={tab.connectionId} />;
    case 'querystats':
      return <QueryStatsView connectionId={tab.connectionId} />;
    // A type this version does not know (a tab list stored by another version) shows nothing.
    default:
      return null;
  }
}

export function TabContent() {
  const tabs = tabStore((state) => state.tabs);
  const activeTabId = tabStore((state) => state.activeTabId);
  if (!tabs.some((tab) => tab.id === activeTabId)) return null;

  return (
    <div className="tab-content" style={areaStyle}>
      {tabs.map((tab) => {
        const active = tab.id === activeTabId;
        return (
          <div key={tab.id} className="tab-pane" role="tabpanel" aria-label={tab.title} style={active ? shownStyle : hiddenStyle}>
            <ActiveTabContext.Provider value={active}>
              <TabErrorBoundary title={tab.title}>
                <Suspense fallback={null}>
                  <TabView tab={tab} />
                </Suspense>
              </TabErrorBoundary>
            </ActiveTabContext.Provider>
          </div>
        );
      })}
    </div>
  );
}
