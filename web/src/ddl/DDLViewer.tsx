// The DDL of one table, view or function as the backend writes it, highlighted in a read-only
// editor, with a button that copies it. Loaded lazily with the code editor, as its own chunk.
// Invariant: the text is the backend's answer unchanged; only the latest request's answer is shown.
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ViewError, ViewLoading } from '../components/ViewStatus';
import { ReadOnlyEditor } from '../editor/ReadOnlyEditor';
import { api } from '../lib/api';
import { settingsStore } from '../lib/settingsStore';
import { useCommandAnswer } from '../lib/useCommandAnswer';
import './DDLViewer.css';

export interface DDLViewerProps {
  connectionId: string;
  database: string;
  schema: string;
  objectName: string;
  /** "TABLE", "VIEW" or "FUNCTION". */
  objectType: string;
}

const copiedForMs = 2000;

function useCopiedFlag() {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number>();
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const mark = () => {
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), copiedForMs);
  };
  return { copied, mark };
}

export function DDLViewer({ connectionId, database, schema, objectName, objectType }: DDLViewerProps) {
  const fontSize = settingsStore((state) => state.settings.editorFontSize);
  const {
    value: ddl,
    loading,
    error,
  } = useCommandAnswer(
    () => api.getDdl({ connection_id: connectionId, database, schema, object_name: objectName, object_type: objectType }),
    [connectionId, database, schema, objectName, objectType],
  );
  const { copied, mark } = useCopiedFlag();

  const copy = async () => {
    if (ddl === null) return;
    try {
      await navigator.clipboard.writeText(ddl);
    } catch {
      return;
    }
    mark();
  };

  if (loading) return <ViewLoading text="Loading DDL..." />;
  if (error !== null) return <ViewError text={error} />;
  return (
    <div className="ddl-viewer">
      <div className="ddl-viewer-toolbar">
        <span className="ddl-viewer-label">{`${objectType}: ${schema}.${objectName}`}</span>
        <span className="ddl-viewer-spacer" />
        <button type="button" className="btn-ghost" onClick={() => void copy()}>
          {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <div className="ddl-viewer-editor">
        <ReadOnlyEditor text={ddl ?? ''} fontSize={fontSize} />
      </div>
    </div>
  );
}
