// The two lazily loaded views that carry the code editor, and their prefetch after the first idle
// moment. Invariant: these imports are the only way into the editor chunks, so the main bundle
// starts without the editor.

export const loadQueryConsole = () => import('../console/QueryConsole');
export const loadDDLViewer = () => import('../ddl/DDLViewer');

const idleTimeoutMs = 1500;
const fallbackDelayMs = 400;

/** Loads both chunks once the page is first idle; returns a cancel for the pending schedule. */
export function prefetchEditorChunks(): () => void {
  const load = () => {
    Promise.all([loadQueryConsole(), loadDDLViewer()]).catch(() => {});
  };
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(load, { timeout: idleTimeoutMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(load, fallbackDelayMs);
  return () => window.clearTimeout(timer);
}
