// The size of the JSON text of values, measured without writing it, and whether the page's engine can
// make a text that long: a request can be refused before the page tries to build what it cannot.

/** A JSON text's length in characters (UTF-16 code units) and in UTF-8 bytes. */
export interface TextSize {
  characters: number;
  bytes: number;
}

// Characters JSON writes as themselves, one byte each.
const plainText = /^[\x20\x21\x23-\x5b\x5d-\x7e]*$/;

function addStringSize(text: string, size: TextSize): void {
  if (plainText.test(text)) {
    size.characters += text.length + 2;
    size.bytes += text.length + 2;
    return;
  }
  let characters = 2;
  let bytes = 2;
  const length = text.length;
  for (let i = 0; i < length; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0x20 && code < 0x80) {
      const escaped = code === 0x22 || code === 0x5c;
      characters += escaped ? 2 : 1;
      bytes += escaped ? 2 : 1;
    } else if (code < 0x20) {
      const short = code === 0x08 || code === 0x09 || code === 0x0a || code === 0x0c || code === 0x0d;
      characters += short ? 2 : 6;
      bytes += short ? 2 : 6;
    } else if (code < 0x800) {
      characters += 1;
      bytes += 2;
    } else if (code >= 0xd800 && code <= 0xdbff && i + 1 < length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      characters += 2;
      bytes += 4;
      i += 1;
    } else if (code >= 0xd800 && code <= 0xdfff) {
      // A lone surrogate is written as its \u escape.
      characters += 6;
      bytes += 6;
    } else {
      characters += 1;
      bytes += 3;
    }
  }
  size.characters += characters;
  size.bytes += bytes;
}

const utf8 = new TextEncoder();

/** Adds the size of `value`'s JSON text (as an array element: undefined is written as null). */
export function addJsonSize(value: unknown, size: TextSize): void {
  if (typeof value === 'string') {
    addStringSize(value, size);
  } else if (value === null || value === undefined) {
    size.characters += 4;
    size.bytes += 4;
  } else if (typeof value === 'number' || typeof value === 'boolean') {
    const length = JSON.stringify(value).length;
    size.characters += length;
    size.bytes += length;
  } else {
    const text = JSON.stringify(value) ?? 'null';
    size.characters += text.length;
    size.bytes += utf8.encode(text).length;
  }
}

/**
 * Adds at least the size of `value`'s JSON text, or of null in its place, reading a text's length
 * alone: JSON writes a character as at most six.
 */
export function addJsonSizeBound(value: unknown, size: TextSize): void {
  if (typeof value === 'string') {
    const bound = Math.max(6 * value.length + 2, 4);
    size.characters += bound;
    size.bytes += bound;
  } else {
    addJsonSize(value, size);
  }
}

/**
 * Whether the engine can make a text of `length` characters. It is tried as a chain of joined halves,
 * each half shared, so the engine checks the length of every join without laying out the characters.
 */
export function engineHoldsText(length: number): boolean {
  try {
    let half = ' ';
    let text = '';
    for (let rest = length; rest > 0; rest = Math.floor(rest / 2)) {
      if (rest % 2 === 1) text += half;
      if (rest > 1) half += half;
    }
    return text.length === length;
  } catch {
    return false;
  }
}
