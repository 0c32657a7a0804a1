// A test-only page that hosts the query result grid as the console does: it runs a statement through
// the real bridge, finds its single table by the console's statement analysis (schema "main" on
// SQLite), shows the answer in `QueryResultGrid` and runs the statement again when the grid asks.
// Invariant: it only composes shipped pieces; `window.__resultBench` lets a test run statements and
// measure the time from an answer's arrival to the grid painted with its rows.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/styles/fonts.css';
import '../../../src/styles/global.css';
import '../../../src/components/controls.css';
import { ToastContainer } from '../../../src/components/ToastContainer';
import { detectSingleTableSelect } from '../../../src/console/analysis/detectSingleTableSelect';
import { QueryResultGrid } from '../../../src/console/results/QueryResultGrid';
import type { SourceTable } from '../../../src/console/results/useQueryResultGrid';
import { api } from '../../../src/lib/api';
import { connectionStore } from '../../../src/lib/connectionStore';
import { errorText } from '../../../src/lib/connectionErrors';
import type { QueryResult } from '../../../src/lib/records';
import { callTestHook } from '../../../src/lib/testHook';

export interface RunOptions {
  /** Passed to the grid as the reason the table was not resolved (and no source table then). */
  note?: string;
}

export interface ResultBenchControls {
  /** Runs `sql` on SQLite connection `connectionId` and resolves once the grid has painted its rows. */
  run(connectionId: string, sql: string, options?: RunOptions): Promise<{ arrivalToPaintMs: number; rows: number }>;
  /** How often the grid asked for a re-run, and the last re-run's error. */
  reruns: number;
  lastError: string | null;
  /** Whether the grid's tab counts as the active one. */
  setActive(active: boolean): void;
}

declare global {
  interface Window {
    __resultBench?: ResultBenchControls;
  }
}

interface Shown {
  connectionId: string;
  sql: string;
  result: QueryResult;
  sourceTable: SourceTable | null;
  note: string | null;
}

function sourceTableOf(sql: string, note?: string): SourceTable | null {
  if (note) return null;
  const found = detectSingleTableSelect(sql, 'sqlite');
  return found ? { schema: found.schema || 'main', table: found.table } : null;
}

/** Resolves after the frame in which the grid's first row shows `firstCell` has been painted. */
function painted(firstCell: string | null): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      const cell = document.querySelector('.result-grid-body .ag-row[row-index="0"] [col-id="c0"]');
      const shown = firstCell === null ? document.querySelector('.result-no-rows') !== null : cell?.textContent === firstCell;
      // A task queued in the frame's callback runs once that frame has been painted.
      if (shown) setTimeout(() => resolve(performance.now()), 0);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

const benchState = { reruns: 0, lastError: null as string | null };
let show: (shown: Shown | null) => void = () => undefined;
let setActive: (active: boolean) => void = () => undefined;
let current: Shown | null = null;

async function execute(connectionId: string, sql: string): Promise<QueryResult> {
  return api.executeQuery({ connection_id: connectionId, database: 'main', sql });
}

function ResultBench() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [active, setActiveState] = useState(true);
  show = (next) => {
    current = next;
    setShown(next);
  };
  setActive = setActiveState;

  // The bench is ready once the saved connections (and so their database kinds) are known.
  useEffect(() => {
    void connectionStore
      .getState()
      .loadConnections()
      .then(() => {
        window.__resultBench = controls;
      });
  }, []);

  const reExecute = async () => {
    benchState.reruns += 1;
    if (!current) return;
    try {
      const result = await execute(current.connectionId, current.sql);
      show({ ...current, result });
    } catch (failure) {
      benchState.lastError = errorText(failure);
    }
  };

  return (
    <div style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <div style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
        {shown && (
          <QueryResultGrid
            result={shown.result}
            connectionId={shown.connectionId}
            database="main"
            sourceTable={shown.sourceTable}
            sourceTableNote={shown.note}
            onReExecute={reExecute}
            tabId="query-tab"
            isActive={active}
          />
        )}
      </div>
      <ToastContainer />
    </div>
  );
}

const controls: ResultBenchControls = {
  async run(connectionId, sql, options = {}) {
    const result = await execute(connectionId, sql);
    const arrived = performance.now();
    show({ connectionId, sql, result, sourceTable: sourceTableOf(sql, options.note), note: options.note ?? null });
    const first = result.rows.length > 0 ? result.rows[0][0] : null;
    const firstCell = result.rows.length === 0 ? null : first === null ? 'NULL' : typeof first === 'object' ? JSON.stringify(first) : String(first);
    const done = await painted(firstCell);
    return { arrivalToPaintMs: done - arrived, rows: result.rows.length };
  },
  get reruns() {
    return benchState.reruns;
  },
  get lastError() {
    return benchState.lastError;
  },
  setActive: (active) => setActive(active),
};

callTestHook();
createRoot(document.getElementById('root')!).render(<ResultBench />);
