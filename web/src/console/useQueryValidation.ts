// Validation while typing: once the text has rested, the server checks it and its error is
// underlined in the editor. Entry point: `useQueryValidation`. Invariants: every change of the text,
// connection, database or running state clears the mark and drops the pending check; an answer
// for an older text is dropped; no check goes out while a run is in flight.
import { useEffect, useRef, type MutableRefObject } from 'react';
import { api } from '../lib/api';
import { monaco } from '../editor/monacoSetup';
import type { CodeEditor } from './QueryEditor';
import { validationMarker } from './validationMarker';

export const validationOwner = 'sql-validation';
const validationDelayMs = 800;

export interface ValidationInputs {
  sql: string;
  connectionId: string;
  database: string;
  running: boolean;
}

export function useQueryValidation(editorRef: MutableRefObject<CodeEditor | null>, inputs: ValidationInputs): void {
  const sequence = useRef(0);
  const { sql, connectionId, database, running } = inputs;

  useEffect(() => {
    const model = editorRef.current?.getModel();
    if (model) monaco.editor.setModelMarkers(model, validationOwner, []);
    // Counted before the blank check: a check still out for an earlier text must not mark a blank one.
    sequence.current += 1;
    const checked = sequence.current;
    const text = sql.trim();
    if (text === '') return;
    const timer = setTimeout(() => {
      if (running) return;
      api.validateQuery({ connection_id: connectionId, database, sql: text }).then(
        (answer) => {
          const current = editorRef.current?.getModel();
          if (checked !== sequence.current || !current) return;
          const marker = validationMarker(current, answer);
          if (!marker) return;
          monaco.editor.setModelMarkers(current, validationOwner, [{ severity: monaco.MarkerSeverity.Error, message: marker.message, ...marker.range }]);
        },
        () => {}, // a check that fails says nothing about the text
      );
    }, validationDelayMs);
    return () => clearTimeout(timer);
  }, [editorRef, sql, connectionId, database, running]);
}
