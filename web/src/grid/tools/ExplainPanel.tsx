// The data grid's Explain panel under the pagination bar: the plan of the statement that reads the
// shown page, taken once when the panel opens. The grid owns whether it is open; the panel loads the
// plan, lets the user drag its height and closes itself when the backend refuses.
import { LoaderCircle, X, Zap } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { ExplainView } from '../../explain/ExplainView';
import { api } from '../../lib/api';
import { errorText } from '../../lib/connectionErrors';
import type { ExplainResult } from '../../lib/records';
import { toastStore } from '../../lib/toastStore';
import { getZoomFactor } from '../../lib/zoom';
import './gridTools.css';

const initialHeight = 220;
const minHeight = 100;
const maxHeight = 600;

export interface ExplainPanelProps {
  connectionId: string;
  database: string;
  /** The statement to explain, fixed when the panel opened. */
  sql: string;
  onClose: () => void;
}

export function ExplainPanel({ connectionId, database, sql, onClose }: ExplainPanelProps) {
  const [result, setResult] = useState<ExplainResult | null>(null);
  const [height, setHeight] = useState(initialHeight);
  const close = useRef(onClose);
  close.current = onClose;
  // Ends a drag that is still running when the panel goes away.
  const endResize = useRef<(() => void) | null>(null);
  useEffect(() => () => endResize.current?.(), []);

  useEffect(() => {
    let alive = true;
    api
      .explainQuery({ connection_id: connectionId, database, sql })
      .then((answer) => {
        if (alive) setResult(answer);
      })
      .catch((failure: unknown) => {
        if (!alive) return;
        toastStore.getState().addToast(errorText(failure), 'error');
        close.current();
      });
    return () => {
      alive = false;
    };
  }, [connectionId, database, sql]);

  const startResize = (event: ReactMouseEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const startHeight = height;
    const zoom = getZoomFactor();
    document.body.classList.add('explain-panel-resizing');
    const move = (moved: MouseEvent) => {
      const next = startHeight + (startY - moved.clientY) / zoom;
      setHeight(Math.min(maxHeight, Math.max(minHeight, next)));
    };
    const stop = () => {
      endResize.current = null;
      document.body.classList.remove('explain-panel-resizing');
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', stop);
    };
    endResize.current = stop;
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', stop);
  };

  return (
    <div className="explain-panel" style={{ height }} role="region" aria-label="Execution Plan">
      <div className="explain-panel-resize" onMouseDown={startResize} aria-hidden="true" />
      <div className="explain-panel-header">
        <Zap size={12} aria-hidden="true" /> Execution Plan
        <button type="button" className="btn-icon explain-panel-close" title="Close" aria-label="Close execution plan" onClick={onClose}>
          <X size={13} aria-hidden="true" />
        </button>
      </div>
      <div className="explain-panel-body">
        {result ? (
          <ExplainView result={result} compact />
        ) : (
          <div className="explain-panel-loading">
            <LoaderCircle className="spin" size={13} aria-hidden="true" /> Analyzing...
          </div>
        )}
      </div>
    </div>
  );
}
