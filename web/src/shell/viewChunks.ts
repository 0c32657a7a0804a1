// The lazily loaded views: the tab area, the views that carry the big libraries (the code editor,
// the data grid, the charts) and those that only a tab of their own shows; and their prefetch, with
// the dialogs', after the first idle moment. Invariant: these imports are the only ways into those
// chunks, so the main bundle starts, and the window first paints, without them.
import { loadDialogChunks } from './dialogChunks';
import { lazyComponent } from '../lib/lazyComponent';
import { defineEditorThemes } from '../lib/themes';

export const TabArea = lazyComponent(
  () => import('./TabArea'),
  (chunk) => chunk.TabArea,
);

export const loadQueryConsole = () => import('../console/QueryConsole');
export const loadDDLViewer = () => import('../ddl/DDLViewer');
export const loadTableView = () => import('../table/TableView');
export const loadActivityView = () => import('../monitoring/ActivityView');
export const loadSchemaDiagram = () => import('../erd/SchemaDiagram');
export const loadTableStatsView = () => import('../table/stats/TableStatsView');
export const loadQueryStatsView = () => import('../monitoring/QueryStatsView');
export const loadRolesView = () => import('../roles/RolesView');

const idleTimeoutMs = 1500;
const fallbackDelayMs = 400;

/**
 * Once the page is first idle: loads the tab area's, the views' and the dialogs' chunks, then the
 * editor, then defines the editor themes numbered 0 so they exist before any editor view asks. The
 * dashboard's chunk (Chart.js) waits for its tab. Returns a cancel for the pending schedule.
 */
export function prefetchViewChunks(): () => void {
  const load = () => {
    Promise.all([
      TabArea.preload(),
      loadTableView(),
      loadQueryConsole(),
      loadDDLViewer(),
      loadSchemaDiagram(),
      loadTableStatsView(),
      loadQueryStatsView(),
      loadRolesView(),
      loadDialogChunks(),
    ])
      .then(() => import('../editor/monacoSetup'))
      .then(({ monaco }) => defineEditorThemes(monaco, 0))
      .catch(() => {});
  };
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(load, { timeout: idleTimeoutMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(load, fallbackDelayMs);
  return () => window.clearTimeout(timer);
}
