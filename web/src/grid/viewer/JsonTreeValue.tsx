// One value of the JSON viewer drawn as JSON: scalars in their colours, objects and arrays (also
// texts that hold them) as a collapsible tree. Invariant: every text is rendered as a React text
// child, never as markup; levels deeper than 2 start collapsed; a number inside a JSON text shows
// exactly as written there, never as a double read back.
import { useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { CellValue } from '../../lib/records';

const indentPx = 18;
const textLimit = 120;
const openDepthLimit = 2;

/** A number of a JSON text as written: a double cannot hold 9007199254740993 or keep the zero of 1.50. */
class WrittenNumber {
  constructor(readonly text: string) {}
}

type TreeValue = CellValue | WrittenNumber | TreeValue[] | { [key: string]: TreeValue };
type Container = TreeValue[] | { [key: string]: TreeValue };

// One token of a JSON text: a number, a string, a word or a punctuation mark (the text is valid JSON).
const jsonToken = /\s*(?:(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|("(?:[^"\\]|\\.)*")|(true|false|null)|([{}[\],:]))/y;

/** `text`, already accepted by JSON.parse, read again with its numbers kept as written. */
function parseKeepingNumbers(text: string): TreeValue {
  let at = 0;
  const next = () => {
    jsonToken.lastIndex = at;
    const match = jsonToken.exec(text)!;
    at = jsonToken.lastIndex;
    return match;
  };
  const read = (token: RegExpExecArray = next()): TreeValue => {
    const [, number, string, word, mark] = token;
    if (number !== undefined) return new WrittenNumber(number);
    if (string !== undefined || word !== undefined) return JSON.parse(string ?? word) as CellValue;
    const closing = mark === '[' ? ']' : '}';
    const entries: [string, TreeValue][] = [];
    for (let item = next(); item[4] !== closing; item = next()) {
      if (item[4] === ',') continue;
      if (mark === '[') entries.push([String(entries.length), read(item)]);
      else {
        next(); // the colon
        entries.push([JSON.parse(item[2]) as string, read()]);
      }
    }
    return mark === '[' ? entries.map(([, value]) => value) : Object.fromEntries(entries);
  };
  return read();
}

/** A text that holds a JSON object or array stands for that object or array. */
function asContainer(value: TreeValue): Container | null {
  if (value instanceof WrittenNumber) return null;
  if (value !== null && typeof value === 'object') return value;
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return null;
  try {
    JSON.parse(trimmed);
  } catch {
    return null;
  }
  return parseKeepingNumbers(trimmed) as Container;
}

/** A text in double quotes, cut after 120 characters (code points, never half a pair). */
function quotedText(text: string): string {
  const characters = Array.from(text);
  return characters.length > textLimit ? `"${characters.slice(0, textLimit).join('')}…"` : `"${text}"`;
}

export function JsonTreeValue({ value, depth }: { value: TreeValue; depth: number }) {
  const container = asContainer(value);
  if (container) return <JsonContainer value={container} depth={depth} />;
  if (value instanceof WrittenNumber) return <span className="json-number">{value.text}</span>;
  if (value === null) return <span className="json-null">null</span>;
  if (typeof value === 'boolean') return <span className="json-boolean">{String(value)}</span>;
  if (typeof value === 'number') return <span className="json-number">{String(value)}</span>;
  return <span className="json-string">{quotedText(String(value))}</span>;
}

function JsonContainer({ value, depth }: { value: Container; depth: number }) {
  const [open, setOpen] = useState(depth <= openDepthLimit);
  const isArray = Array.isArray(value);
  const entries: [string, TreeValue][] = isArray ? value.map((item, index) => [String(index), item]) : Object.entries(value);
  const [opening, closing] = isArray ? ['[', ']'] : ['{', '}'];
  if (entries.length === 0) return <span className="json-punct">{opening + closing}</span>;

  const Chevron = open ? ChevronDown : ChevronRight;
  const toggle = (
    <button type="button" className="json-toggle" aria-expanded={open} aria-label={open ? 'Collapse' : 'Expand'} onClick={() => setOpen(!open)}>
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
