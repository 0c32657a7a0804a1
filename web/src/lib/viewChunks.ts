// The lazily loaded views that carry the big libraries (the code editor, the data grid), and their
// prefetch after the first idle moment. Invariant: these imports are the only ways into those
// chunks, so the main bundle starts, and the window first paints, without the editor and the grid.
import { defineEditorThemes } from './themes';

export const loadQueryConsole = () => import('../console/QueryConsole');
export const loadDDLViewer = () => import('../ddl/DDLViewer');
export const loadTableView = () => import('../table/TableView');

const idleTimeoutMs = 1500;
const fallbackDelayMs = 400;

/**
 * Once the page is first idle: loads the three views' chunks, then the editor, then defines the
 * editor themes numbered 0 so they exist before any editor view asks. Returns a cancel for the
 * pending schedule.
 */
export function prefetchViewChunks(): () => void {
  const load = () => {
    Promise.all([loadTableView(), loadQueryConsole(), loadDDLViewer()])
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
