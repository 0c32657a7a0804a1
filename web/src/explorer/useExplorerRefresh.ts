// When the mounted explorer rereads the catalogs of its open connections: a schema version raised
// elsewhere on the page, every 30 seconds while a connection is open, and when the window gains
// focus (at most every 5 seconds). Invariant: every trigger runs the tree's own refresh
// operations, which never overlap for one connection; these only decide when to ask.
import { useEffect } from 'react';
import { connectionStore } from '../lib/connectionStore';
import { schemaRefreshIntervalMs, usePolling } from '../lib/usePolling';
import type { ExplorerOperations } from './explorerTreeStore';

export const focusRefreshGapMs = 5000;

export function useExplorerRefresh(operations: ExplorerOperations): void {
  const anyOpen = connectionStore((state) => state.activeConnections.size > 0);

  useEffect(() => operations.watchSchemaVersions(), [operations]);

  usePolling(() => operations.refreshAllConnections(), schemaRefreshIntervalMs, anyOpen, { immediate: false });

  useEffect(() => {
    let lastStart: number | null = null;
    const onFocus = () => {
      const now = Date.now();
      if (lastStart !== null && now - lastStart < focusRefreshGapMs) return;
      lastStart = now;
      void operations.refreshAllConnections();
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [operations]);
}
