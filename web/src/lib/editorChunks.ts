// The two lazily loaded views that carry the code editor, and their prefetch after the first idle
// moment. Invariant: these imports are the only way into the editor chunks, so the main bundle
// starts without the editor.
import { defineEditorThemes } from './themes';

export const loadQueryConsole = () => import('../console/QueryConsole');
export const loadDDLViewer = () => import('../ddl/DDLViewer');

const idleTimeoutMs = 1500;
const fallbackDelayMs = 400;

/**
 * Once the page is first idle: loads both chunks, then the editor, then defines the editor themes
 * numbered 0 so they exist before any editor view asks. Returns a cancel for the pending schedule.
 */
export function prefetchEditorChunks(): () => void {
  const load = () => {
    Promise.all([loadQueryConsole(), loadDDLViewer()])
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
