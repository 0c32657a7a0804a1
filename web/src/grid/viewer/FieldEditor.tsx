// The JSON viewer's editor of one field: an auto-growing text area with the NULL button and the
// message of a refused commit. Invariant: it only reports keys and clicks; the panel decides what a
// commit means, so the editor holds no value of its own.
import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import type { ViewerTypeClass } from './viewerTypeClass';

export interface FieldEditorProps {
  text: string;
  typeClass: ViewerTypeClass;
  nullable: boolean;
  error: string | null;
  onTextChange: (text: string) => void;
  onCommit: () => void;
  onCancel: () => void;
  onSetNull: () => void;
  onBlur: () => void;
}

function colourClass(typeClass: ViewerTypeClass): string {
  if (typeClass === 'integer' || typeClass === 'number') return 'viewer-editor--number';
  if (typeClass === 'boolean') return 'viewer-editor--boolean';
  return 'viewer-editor--string';
}

export function FieldEditor(props: FieldEditorProps) {
  const { text, typeClass, nullable, error } = props;
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const quoted = colourClass(typeClass) === 'viewer-editor--string';

  useLayoutEffect(() => {
    areaRef.current?.focus();
    areaRef.current?.select();
  }, []);

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    area.style.height = 'auto';
    area.style.height = `${area.scrollHeight}px`;
  }, [text]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      props.onCancel();
    } else if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      props.onCommit();
    } else if (nullable && (event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === 'n') {
      event.preventDefault();
      props.onSetNull();
    }
  };

  return (
    <span className={`viewer-editor ${colourClass(typeClass)}`}>
      {quoted && <span className="json-punct">"</span>}
      <textarea
        ref={areaRef}
        className={error ? 'viewer-editor-input viewer-editor-input--invalid' : 'viewer-editor-input'}
        rows={1}
        spellCheck={false}
        aria-invalid={error !== null}
        value={text}
        onChange={(event) => props.onTextChange(event.target.value)}
        onKeyDown={onKeyDown}
        onBlur={props.onBlur}
      />
      {quoted && <span className="json-punct">"</span>}
      {nullable && (
        <button
          type="button"
          className="viewer-null-button"
          title="Set to NULL (Ctrl+Shift+N)"
          onMouseDown={(event) => event.preventDefault()}
          onClick={props.onSetNull}
        >
          NULL
        </button>
      )}
      {error && (
        <span className="viewer-field-error" role="alert">
          {error}
        </span>
      )}
    </span>
  );
}
