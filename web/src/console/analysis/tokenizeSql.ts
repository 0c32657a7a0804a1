// Cuts SQL text into the tokens the statement check reads, following the database kind's rules for
// comments, literals and quoted names. Entry point: `tokenizeSql(text, kind)`.
// Invariant: the answer is null whenever some part of the text cannot be read exactly as the
// server reads it (an unclosed literal or comment, or any character in `lexicalRules` marked
// "refuse"); a token list is only returned when every comment and literal boundary is certain.
import type { DbType } from '../../lib/records';
import { lexicalRules, type LexicalRules } from './lexicalRules';

export type SqlToken =
  | { kind: 'string' }
  /** A name in double quotes, back quotes or square brackets, doubled closing characters reduced. */
  | { kind: 'quoted'; value: string }
  | { kind: 'word'; value: string; upper: string }
  | { kind: 'number' }
  | { kind: 'punct'; value: string };

const unreadable = -1;

const isAsciiLetter = (c: string) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isDigit = (c: string) => c >= '0' && c <= '9';
const isNonAscii = (c: string) => c >= '\u0080' && c <= '\uffff';
// The blanks every server skips alike. The other characters a regular expression calls white
// space (no-break space, ideographic space…) are name characters to some servers: they reach the
// word rule, which refuses them as neither letters nor digits.
const isAsciiBlank = (c: string) => c === ' ' || (c >= '\t' && c <= '\r');
const isOtherControl = (c: string) => (c < ' ' && !isAsciiBlank(c)) || c === '\u007f';
// A bare name may hold letters, marks and digits of any script; other non-ASCII characters
// (dashes, symbols) split names on some servers and join them on others.
const nameCharacterPattern = /^[\p{L}\p{M}\p{N}]$/u;
const dollarTagPattern = /\$(?:[A-Za-z_\u0080-\uffff][A-Za-z0-9_\u0080-\uffff]*)?\$/y;

class Scanner {
  readonly tokens: SqlToken[] = [];

  constructor(
    private readonly text: string,
    private readonly rules: LexicalRules,
  ) {}

  private at(position: number): string {
    return this.text.charAt(position);
  }

  private startsAt(position: number, prefix: string): boolean {
    return this.text.startsWith(prefix, position);
  }

  /** Reads one token or skipped stretch at `i`; answers the position after it, or `unreadable`. */
  step(i: number): number {
    const c = this.at(i);
    const next = this.at(i + 1);
    if (isAsciiBlank(c)) return i + 1;
    if (this.startsAt(i, '--')) {
      const after = this.at(i + 2);
      if (after === '' || isAsciiBlank(after)) return this.lineComment(i + 2);
      if (this.rules.dashesBeforeNonBlank === 'refuse') return unreadable;
      if (this.rules.dashesBeforeNonBlank === 'comment') return this.lineComment(i + 2);
      // MySQL counts any control character as a blank here, TiDB only white space.
      if (isOtherControl(after)) return unreadable;
      return this.punct(i);
    }
    if (this.rules.parameterSigilsRefused && '$@#:'.includes(c) && this.isNameCharacter(next)) return unreadable;
    if (c === '#') return this.byRule(this.rules.hash, i, () => this.lineComment(i + 1));
    if (this.startsAt(i, '//')) return this.byRule(this.rules.doubleSlash, i, () => this.lineComment(i + 2));
    if (this.startsAt(i, '/*')) return this.blockComment(i);
    if (c === "'") return this.string(i + 1, "'", this.rules.backslashInString);
    if (c === '"') {
      if (this.rules.doubleQuote === 'string') return this.string(i + 1, '"', this.rules.backslashInString);
      return this.byRule(this.rules.doubleQuote, i, () => this.quotedName(i + 1, '"', true));
    }
    if (c === '`') return this.byRule(this.rules.backQuote, i, () => this.quotedName(i + 1, '`', true));
    if (c === '[') {
      const rule = this.rules.squareBracket;
      return this.byRule(rule, i, () => this.quotedName(i + 1, ']', rule === 'identifier'));
    }
    if (c === '$') return this.byRule(this.rules.dollar, i, () => this.dollarQuoted(i));
    if (isAsciiLetter(c) || c === '_' || isNonAscii(c)) return this.word(i);
    if (isDigit(c) || (c === '.' && isDigit(next))) return this.number(i);
    return this.punct(i);
  }

  /** A character read by a rule: as an ordinary character, as unreadable, or (any other value of
   *  the rule) by its special reading. */
  private byRule(rule: string, i: number, special: () => number): number {
    if (rule === 'punct') return this.punct(i);
    if (rule === 'refuse') return unreadable;
    return special();
  }

  private punct(i: number): number {
    this.tokens.push({ kind: 'punct', value: this.at(i) });
    return i + 1;
  }

  private isNameCharacter(c: string): boolean {
    return isAsciiLetter(c) || isDigit(c) || c === '_' || c === '$' || isNonAscii(c);
  }

  private lineComment(from: number): number {
    const lineFeed = this.text.indexOf('\n', from);
    const end = lineFeed < 0 ? this.text.length : lineFeed;
    const offset = this.text.slice(from, end).indexOf('\r');
    if (offset < 0) return end;
    const carriageReturn = from + offset;
    switch (this.rules.lineCommentEnd) {
      case 'cr-or-lf':
        return carriageReturn;
      case 'lf':
        return end;
      case 'lf-refusing-lone-cr': {
        const beforeLineFeed = lineFeed >= 0 && carriageReturn === lineFeed - 1;
        return beforeLineFeed ? end : unreadable;
      }
    }
  }

  private blockComment(start: number): number {
    if (this.rules.executableCommentsRefused && /^\/\*(?:!|[MT]!)/i.test(this.text.slice(start, start + 4))) {
      return unreadable;
    }
    let depth = 1;
    let i = start + 2;
    while (i < this.text.length) {
      if (this.startsAt(i, '*/')) {
        depth -= 1;
        i += 2;
        if (depth === 0) return i;
      } else if (this.startsAt(i, '/*') && this.rules.innerBlockComment !== 'ignore') {
        if (this.rules.innerBlockComment === 'refuse') return unreadable;
        depth += 1;
        i += 2;
      } else {
        i += 1;
      }
    }
    return unreadable;
  }

  /** A literal in `quote`; the quote written twice stands for itself. A backslash is a plain
   *  character, unreadable, or (in `E'…'`) escapes the character after it. */
  private string(from: number, quote: string, backslash: 'literal' | 'refuse' | 'escape'): number {
    for (let i = from; i < this.text.length; i++) {
      const c = this.at(i);
      if (c === '\\' && backslash !== 'literal') {
        if (backslash === 'refuse') return unreadable;
        i += 1;
        continue;
      }
      if (c !== quote) continue;
      if (this.at(i + 1) === quote) {
        i += 1;
        continue;
      }
      this.tokens.push({ kind: 'string' });
      return i + 1;
    }
    return unreadable;
  }

  private quotedName(from: number, close: string, doubledCloseAllowed: boolean): number {
    let value = '';
    for (let i = from; i < this.text.length; i++) {
      const c = this.at(i);
      if (c !== close) {
        value += c;
        continue;
      }
      if (this.at(i + 1) === close) {
        if (!doubledCloseAllowed) return unreadable;
        value += close;
        i += 1;
        continue;
      }
      this.tokens.push({ kind: 'quoted', value });
      return i + 1;
    }
    return unreadable;
  }

  /** `$tag$…$tag$`; a `$` that opens no such quote is an ordinary character (a parameter's sign). */
  private dollarQuoted(start: number): number {
    dollarTagPattern.lastIndex = start;
    const tag = dollarTagPattern.exec(this.text)?.[0];
    if (tag === undefined) return this.punct(start);
    const close = this.text.indexOf(tag, start + tag.length);
    if (close < 0) return unreadable;
    this.tokens.push({ kind: 'string' });
    return close + tag.length;
  }

  private word(start: number): number {
    let i = start;
    for (; i < this.text.length; i++) {
      const c = this.at(i);
      if (isAsciiLetter(c) || isDigit(c) || c === '_' || (c === '$' && this.rules.dollarInWords)) continue;
      if (!isNonAscii(c)) break;
      const codePoint = this.text.codePointAt(i) ?? 0;
      if (!nameCharacterPattern.test(String.fromCodePoint(codePoint))) return unreadable;
      if (codePoint > 0xffff) i += 1;
    }
    const value = this.text.slice(start, i);
    if (this.rules.escapeStrings && (value === 'E' || value === 'e') && this.at(i) === "'") {
      return this.string(i + 1, "'", 'escape');
    }
    this.tokens.push({ kind: 'word', value, upper: value.toUpperCase() });
    return i;
  }

  private number(start: number): number {
    let i = start;
    while (i < this.text.length && (isDigit(this.at(i)) || '.eE'.includes(this.at(i)))) i += 1;
    this.tokens.push({ kind: 'number' });
    return i;
  }
}

/** The tokens of `text` as a server of `kind` reads it, or null when any part cannot be read with
 *  certainty. Without a kind, every character that some kind reads differently is unreadable. */
export function tokenizeSql(text: string, kind: DbType | undefined): SqlToken[] | null {
  // Some servers stop reading at a NUL character, others read on.
  if (text.includes('\0')) return null;
  const scanner = new Scanner(text, lexicalRules(kind));
  let i = 0;
  while (i < text.length) {
    i = scanner.step(i);
    if (i === unreadable) return null;
  }
  return scanner.tokens;
}
