// The dump-and-restore dialog's state: the databases it may copy into, read from every open
// connection of the same kind, the chosen target, the copy's phase and its log lines as the tools
// print them. Invariant: a target list read for older connections is dropped, and the log listener
// lives exactly as long as the dialog.
import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import { connectionStore, withHostKeyRetry } from '../lib/connectionStore';
import { getShell } from '../lib/shell';
import { appendLogLine, isLocalHost, loadDumpTargets, shownTargets, targetKey, type DumpTarget } from './dumpTargets';

export interface DumpRestoreDialogProps {
  sourceConnectionId: string;
  sourceDatabase: string;
  onClose: () => void;
}

type Phase = 'select' | 'confirm' | 'running' | 'done';

const scrollDelayMs = 50;

export function useDumpRestoreDialog({ sourceConnectionId, sourceDatabase }: Pick<DumpRestoreDialogProps, 'sourceConnectionId' | 'sourceDatabase'>) {
  const connections = connectionStore((state) => state.connections);
  const activeConnections = connectionStore((state) => state.activeConnections);
  const source = connections.find((connection) => connection.id === sourceConnectionId);
  const [targets, setTargets] = useState<DumpTarget[]>([]);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [loadingTargets, setLoadingTargets] = useState(true);
  const [listErrors, setListErrors] = useState<string[]>([]);
  const [phase, setPhase] = useState<Phase>('select');
  const [resultText, setResultText] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const [logLines, setLogLines] = useState<string[]>([]);
  const [logsOpen, setLogsOpen] = useState(false);
  const logEndRef = useRef<HTMLDivElement>(null);
  const scrollTimer = useRef<number>();

  useEffect(() => {
    let current = true;
    setLoadingTargets(true);
    void loadDumpTargets(connections, activeConnections, sourceConnectionId, sourceDatabase, () => current).then((loaded) => {
      if (!loaded || !current) return;
      setTargets(loaded.targets);
      setListErrors(loaded.errors);
      setLoadingTargets(false);
    });
    return () => {
      current = false;
    };
  }, [connections, activeConnections, sourceConnectionId, sourceDatabase]);

  useEffect(() => {
    const shell = getShell();
    if (!shell) return undefined;
    let unlisten: (() => void) | null = null;
    let closed = false;
    void shell.events
      .listen<string>('dump-restore-log', (event) => {
        setLogLines((lines) => appendLogLine(lines, String(event.payload)));
        window.clearTimeout(scrollTimer.current);
        scrollTimer.current = window.setTimeout(() => logEndRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' }), scrollDelayMs);
      })
      .then((stop) => {
        if (closed) stop();
        else unlisten = stop;
      });
    return () => {
      closed = true;
      unlisten?.();
      window.clearTimeout(scrollTimer.current);
    };
  }, []);

  const selected = targets.find((target) => targetKey(target) === selectedKey);
  const remoteTarget = selected !== undefined && !isLocalHost(selected.host);
  const shown = useMemo(() => shownTargets(targets, filter), [targets, filter]);
  const sourceName = source?.name ?? '';

  const startCopy = async () => {
    if (!selected) return;
    setPhase('running');
    setResultText(null);
    setErrorMessage(null);
    setLogLines([]);
    setLogsOpen(true);
    try {
      const answer = await withHostKeyRetry(source?.name || 'this connection', () =>
        api.dumpAndRestore({
          source_connection_id: sourceConnectionId,
          source_database: sourceDatabase,
          target_connection_id: selected.connectionId,
          target_database: selected.database,
        }),
      );
      setResultText(String(answer));
    } catch (failure) {
      setErrorMessage(errorText(failure));
    } finally {
      setPhase('done');
      connectionStore.getState().invalidateSchema(selected.connectionId);
    }
  };

  const goBack = () => {
    setPhase('select');
    setResultText(null);
    setErrorMessage(null);
  };

  const running = phase === 'running';
  const choosing = phase === 'select' || phase === 'confirm';

  return {
    source,
    targets,
    selectedKey,
    setSelectedKey,
    loadingTargets,
    listErrors,
    phase,
    setPhase,
    resultText,
    errorMessage,
    filter,
    setFilter,
    logLines,
    logsOpen,
    setLogsOpen,
    logEndRef,
    selected,
    remoteTarget,
    shown,
    sourceName,
    startCopy,
    goBack,
    running,
    choosing,
  };
}
