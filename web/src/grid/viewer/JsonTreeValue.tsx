// One value of the JSON viewer drawn as JSON: scalars in their colours, objects and arrays (also
// texts that hold them) as a collapsible tree. Invariant: every text is rendered as a React text
// child, never as markup; levels deeper than 2 start collapsed.
import { useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { CellValue } from '../../lib/records';

const indentPx = 18;
const textLimit = 120;
const openDepthLimit = 2;

type Container = CellValue[] | { [key: string]: CellValue };

/** A text that holds a JSON object or array stands for that object or array. */
function asContainer(value: CellValue): Container | null {
  if (value !== null && typeof value === 'object') return value;
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return null;
  try {
    const parsed: unknown = JSON.parse(trimmed);
    return parsed !== null && typeof parsed === 'object' ? (parsed as Container) : null;
  } catch {
    return null;
  }
}

/** A text in double quotes, cut after 120 characters (code points, never half a pair). */
function quotedText(text: string): string {
  const characters = Array.from(text);
  return characters.length > textLimit ? `"${characters.slice(0, textLimit).join('')}…"` : `"${text}"`;
}

export function JsonTreeValue({ value, depth }: { value: CellValue; depth: number }) {
  const container = asContainer(value);
  if (container) return <JsonContainer value={container} depth={depth} />;
  if (value === null) return <span className="json-null">null</span>;
  if (typeof value === 'boolean') return <span className="json-boolean">{String(value)}</span>;
  if (typeof value === 'number') return <span className="json-number">{String(value)}</span>;
  return <span className="json-string">{quotedText(String(value))}</span>;
}

function JsonContainer({ value, depth }: { value: Container; depth: number }) {
  const [open, setOpen] = useState(depth <= openDepthLimit);
  const isArray = Array.isArray(value);
  const entries: [string, CellValue][] = isArray ? value.map((item, index) => [String(index), item]) : Object.entries(value);
  const [opening, closing] = isArray ? ['[', ']'] : ['{', '}'];
  if (entries.length === 0) return <span className="json-punct">{opening + closing}</span>;

  const Chevron = open ? ChevronDown : ChevronRight;
  const toggle = (
    <button
      type="button"
      className="json-toggle"
      aria-expanded={open}
      aria-label={open ? 'Collapse' : 'Expand'}
      onClick={() => setOpen(!open)}
    >
      <Chevron size={12} aria-hidden="true" />
    </button>
  );
  if (!open) {
    const hint = isArray ? `${entries.length} items]` : `${entries.length} keys}`;
    return (
      <span className="json-container">
        {toggle}
        <span className="json-punct">{opening}</span>
        <span className="json-collapsed" onClick={() => setOpen(true)}>
          {hint}
        </span>
      </span>
    );
  }
  return (
    <span className="json-container">
      {toggle}
      <span className="json-punct">{opening}</span>
      {entries.map(([key, item], index) => (
        <div key={key} className="json-line" style={{ paddingLeft: (depth + 1) * indentPx }}>
          {!isArray && (
            <>
              <span className="json-key">{`"${key}"`}</span>
              <span className="json-punct">: </span>
            </>
          )}
          <JsonTreeValue value={item} depth={depth + 1} />
          {index < entries.length - 1 && <span className="json-punct">,</span>}
        </div>
      ))}
      <div className="json-line" style={{ paddingLeft: depth * indentPx }}>
        <span className="json-punct">{closing}</span>
      </div>
    </span>
  );
}
