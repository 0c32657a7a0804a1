// Running the console's SQL: Execute, the re-run after the result grid saved edits, and Stop, with
// what the results area shows of them. Entry point: `useQueryRun`. Invariants: one run at a time
// per console (a start while one runs is dropped, not queued); an answer is applied only while its
// run number is still the latest; once Stop was pressed any failure of that run is a cancellation.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText } from '../lib/connectionErrors';
import type { DbType, ExplainResult, QueryResult } from '../lib/records';
import type { LastExecuted } from '../grid/tools/exportFlows';
import { toastStore } from '../lib/toastStore';
import { detectSingleTableSelect } from './analysis/detectSingleTableSelect';
import type { QueryCompletionContext } from './completion/completionContext';
import type { HistoryRun } from './history/historyList';
import type { SourceTable } from './results/useQueryResultGrid';
import { checkingTableList, resolveSourceTable, tableListFailed, type SourceTableResolution } from './sourceTable';

export const queryCancelledText = 'Query cancelled';

export interface QueryRunOptions {
  tabId: string;
  connectionId: string;
  database: string;
  kind: DbType | undefined;
  /** The console's catalog cache, whose table list names a single-table result's table. */
  completion: QueryCompletionContext;
  /** Records an Execute in the history (not cancelled runs, not re-runs). */
  addRun: (run: HistoryRun) => void;
}

/** What the results area shows: the result grid, the plan, or the result as a chart. */
export type ResultMode = 'results' | 'explain' | 'chart';

export interface QueryRun {
  result: QueryResult | null;
  plan: ExplainResult | null;
  mode: ResultMode;
  /** Switches between the chart and the grid; the plan's mode goes to the chart. */
  toggleChart: () => void;
  /** The text and database of the last successful execution or re-run, which an export of a cut-short result runs again. */
  lastExecuted: () => LastExecuted | null;
  error: string | null;
  cancelled: boolean;
  running: boolean;
  /** The execution in flight can be stopped while this is set. */
  requestId: string | null;
  stopping: boolean;
  sourceTable: SourceTable | null;
  sourceTableNote: string | null;
  /** Runs `sql` (already trimmed); an empty text or a run in flight makes it do nothing. */
  execute: (sql: string) => void;
  /** Asks for the plan of `sql` (already trimmed); it has no request id and cannot be stopped. */
  explain: (sql: string) => void;
  /** Runs the last executed text again, keeping the source table and the history; settles when done. */
  reRun: () => Promise<void>;
  stop: () => void;
  showError: (message: string) => void;
}

/** The run's id for the backend's cancel registry: tab, run number and time, joined by ":". */
export function newRequestId(tabId: string, runNumber: number): string {
  return `${tabId}:${runNumber}:${Date.now()}`;
}

const noSource: SourceTableResolution = { sourceTable: null, note: null };

/** What a run does beyond the shared steps (the error or the cancellation is shown by those). */
interface RunOutcome {
  started?: () => void;
  succeeded: (answer: QueryResult) => void;
  failed?: (text: string, cancelled: boolean) => void;
}

export function useQueryRun(options: QueryRunOptions): QueryRun {
  const [result, setResult] = useState<QueryResult | null>(null);
  const [plan, setPlan] = useState<ExplainResult | null>(null);
  const [mode, setMode] = useState<ResultMode>('results');
  const [error, setError] = useState<string | null>(null);
  const [cancelled, setCancelled] = useState(false);
  const [running, setRunning] = useState(false);
  const [requestId, setRequestId] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  const [source, setSource] = useState<SourceTableResolution>(noSource);

  // The flows keep one identity for the console's life (editor actions and the grid hold them), so
  // everything that changes is read through refs, never from a render's closure.
  const latest = useRef(options);
  latest.current = options;
  // Read synchronously by the flows, so two clicks in one frame cannot both begin a run.
  const runGeneration = useRef(0);
  const runningNow = useRef(false);
  const requestIdNow = useRef<string | null>(null);
  const cancelRequested = useRef(false);
  const lastRunSql = useRef('');
  const lastExecuted = useRef<LastExecuted | null>(null);
  // A table-list load that finishes after a newer Execute must not name that run's table.
  const sourceGeneration = useRef(0);

  const begin = (): number | null => {
    if (runningNow.current) return null;
    runningNow.current = true;
    setRunning(true);
    runGeneration.current += 1;
    return runGeneration.current;
  };

  const end = (run: number) => {
    if (run !== runGeneration.current) return;
    runningNow.current = false;
    requestIdNow.current = null;
    setRunning(false);
    setRequestId(null);
    setStopping(false);
  };

  const makeRequestId = (run: number): string => {
    const id = newRequestId(latest.current.tabId, run);
    cancelRequested.current = false;
    requestIdNow.current = id;
    setCancelled(false);
    setRequestId(id);
    return id;
  };

  const send = (sql: string, request_id: string) => {
    const { connectionId, database } = latest.current;
    return api.executeQuery({ connection_id: connectionId, database, sql, request_id });
  };

  const isCancellation = (text: string) => cancelRequested.current || text === queryCancelledText;

  const toastNotices = (answer: QueryResult) => {
    for (const notice of answer.notices ?? []) toastStore.getState().addToast(notice, 'info');
  };

  const resolveSource = (sql: string, answer: QueryResult) => {
    sourceGeneration.current += 1;
    const { kind, completion } = latest.current;
    const selected = answer.is_select ? detectSingleTableSelect(sql, kind) : null;
    if (!selected) {
      setSource(noSource);
      return;
    }
    // Resolved against a listing made now: a cached one can miss a table created since, which the
    // statement may have read in place of the one the cache names.
    setSource(checkingTableList);
    const generation = sourceGeneration.current;
    void completion.listTablesNow().then((tables) => {
      if (generation !== sourceGeneration.current) return;
      setSource(tables === null ? tableListFailed : resolveSourceTable(selected, tables, kind));
    });
  };

  /** Begins a run of `sql` unless one is in flight, and applies its outcome while it is the latest run. */
  const runLatest = async (sql: string, outcome: RunOutcome) => {
    const run = begin();
    if (run === null) return;
    setError(null);
    outcome.started?.();
    const id = makeRequestId(run);
    const { database } = latest.current;
    try {
      const answer = await send(sql, id);
      if (run !== runGeneration.current) return;
      lastExecuted.current = { sql, database };
      outcome.succeeded(answer);
    } catch (failure) {
      if (run !== runGeneration.current) return;
      const text = errorText(failure);
      const cancelled = isCancellation(text);
      if (cancelled) setCancelled(true);
      else setError(text);
      outcome.failed?.(text, cancelled);
    } finally {
      end(run);
    }
  };

  const execute = useCallback((sql: string) => {
    if (sql === '') return;
    void runLatest(sql, {
      started: () => {
        setMode('results');
        lastRunSql.current = sql;
      },
      succeeded: (answer) => {
        setResult(answer);
        setPlan(null);
        toastNotices(answer);
        resolveSource(sql, answer);
        latest.current.addRun({
          sql,
          timestamp: Date.now(),
          executionTimeMs: answer.execution_time_ms,
          rowCount: answer.is_select ? answer.rows.length : answer.rows_affected,
        });
      },
      failed: (text, cancelled) => {
        setResult(null);
        sourceGeneration.current += 1;
        setSource(noSource);
        if (!cancelled) latest.current.addRun({ sql, timestamp: Date.now(), executionTimeMs: 0, rowCount: 0, error: text });
      },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runLatest reads all it needs through the refs above
  }, []);

  const explain = useCallback((sql: string) => {
    if (sql === '') return;
    const run = begin();
    if (run === null) return;
    setError(null);
    setCancelled(false);
    setMode('explain');
    const { connectionId, database } = latest.current;
    void api
      .explainQuery({ connection_id: connectionId, database, sql })
      .then((answer) => {
        if (run !== runGeneration.current) return;
        setPlan(answer);
        setResult(null);
      })
      .catch((failure: unknown) => {
        if (run !== runGeneration.current) return;
        setError(errorText(failure));
        setPlan(null);
      })
      .finally(() => end(run));
  }, []);

  const toggleChart = useCallback(() => setMode((current) => (current === 'chart' ? 'results' : 'chart')), []);

  const reRun = useCallback(async () => {
    const sql = lastRunSql.current;
    if (sql === '') return;
    await runLatest(sql, {
      succeeded: (answer) => {
        setResult(answer);
        toastNotices(answer);
      },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- as execute's
  }, []);

  const stop = useCallback(() => {
    const id = requestIdNow.current;
    if (id === null || cancelRequested.current) return;
    cancelRequested.current = true;
    setStopping(true);
    api.cancelExecution(id).catch((failure: unknown) => {
      if (requestIdNow.current === id) {
        cancelRequested.current = false;
        setStopping(false);
      }
      toastStore.getState().addToast(`Could not cancel the query: ${errorText(failure)}`, 'error');
    });
  }, []);

  // Closing the tab stops its execution; whatever answers afterwards is dropped.
  useEffect(
    () => () => {
      runGeneration.current += 1;
      sourceGeneration.current += 1;
      const id = requestIdNow.current;
      if (id !== null) api.cancelExecution(id).catch(() => {});
    },
    [],
  );

  return {
    result,
    plan,
    mode,
    toggleChart,
    lastExecuted: () => lastExecuted.current,
    explain,
    error,
    cancelled,
    running,
    requestId,
    stopping,
    sourceTable: source.sourceTable,
    sourceTableNote: source.note,
    execute,
    reRun,
    stop,
    showError: setError,
  };
}
