// How each database kind reads the characters that start comments, literals and quoted names, as
// far as the statement check needs it. Entry point: `lexicalRules(kind)`.
// Invariant: wherever the server's reading is not certain (a setting we cannot see, a difference
// between servers of one family, an unknown kind) the rule says "refuse", never a guess; a guess
// that hides text from the check can make a result editable against the wrong rows.
import type { DbType } from '../../lib/records';

export interface LexicalRules {
  /** `#` outside literals: a line comment, an ordinary character, or unreadable. */
  hash: 'comment' | 'punct' | 'refuse';
  /** `--` before anything but a blank or the end: a comment, two minus signs, or unreadable. */
  dashesBeforeNonBlank: 'comment' | 'punct' | 'refuse';
  /** `//`: a line comment, two slashes, or unreadable. */
  doubleSlash: 'comment' | 'punct' | 'refuse';
  /** What ends a line comment: a line feed only, a carriage return or a line feed, or a line
   *  feed with any lone carriage return before it unreadable. */
  lineCommentEnd: 'lf' | 'cr-or-lf' | 'lf-refusing-lone-cr';
  /** `/*` inside a block comment: opens a nested one, is plain text, or is unreadable. */
  innerBlockComment: 'nest' | 'ignore' | 'refuse';
  /** `/*!`, `/*M!` and `/*T!` hold code that some servers of the kind run: unreadable. */
  executableCommentsRefused: boolean;
  doubleQuote: 'identifier' | 'string' | 'refuse';
  backQuote: 'identifier' | 'punct' | 'refuse';
  /** `[`: a quoted name where `]]` stands for `]`, one that ends at the first `]` (a doubled `]`
   *  is then unreadable), an ordinary character, or unreadable. */
  squareBracket: 'identifier' | 'identifier-ending-at-first' | 'punct' | 'refuse';
  /** A backslash in an ordinary string: an escape or not depending on a server setting
   *  (unreadable), or a plain character. */
  backslashInString: 'refuse' | 'literal';
  /** `E'…'` strings with backslash escapes. */
  escapeStrings: boolean;
  /** `$` where a token starts: a dollar-quoted string when it forms `$tag$`, an ordinary
   *  character, or unreadable. */
  dollar: 'quote' | 'punct' | 'refuse';
  /** Bare words continue over `$`. */
  dollarInWords: boolean;
  /** `$`, `@`, `#` or `:` directly before a name character is a parameter whose extended forms
   *  can swallow parentheses: unreadable. */
  parameterSigilsRefused: boolean;
  /** Bare `USER` is the session user's name, not a column. */
  userIsValue: boolean;
  /** When two column names certainly name the same column: unquoted names folded to lower case
   *  and quoted ones kept, any names equal ignoring the case of ASCII letters, or only the same
   *  text (the server compares by a collation the page cannot see). */
  columnNames: 'fold-unquoted' | 'ascii-case-blind' | 'same-text';
}

const postgresFamily: LexicalRules = {
  hash: 'punct',
  dashesBeforeNonBlank: 'comment',
  doubleSlash: 'punct',
  lineCommentEnd: 'cr-or-lf',
  innerBlockComment: 'nest',
  executableCommentsRefused: false,
  doubleQuote: 'identifier',
  backQuote: 'punct',
  squareBracket: 'punct',
  backslashInString: 'refuse',
  escapeStrings: true,
  dollar: 'quote',
  dollarInWords: true,
  parameterSigilsRefused: false,
  userIsValue: true,
  columnNames: 'fold-unquoted',
};

// `--` is a comment before white space; MySQL also takes any other control character, TiDB does
// not, so those are unreadable (the lexer refuses them, see tokenizeSql).
const mysqlFamily: LexicalRules = {
  hash: 'comment',
  dashesBeforeNonBlank: 'punct',
  doubleSlash: 'punct',
  lineCommentEnd: 'lf',
  innerBlockComment: 'ignore',
  executableCommentsRefused: true,
  doubleQuote: 'string',
  backQuote: 'identifier',
  squareBracket: 'punct',
  backslashInString: 'refuse',
  escapeStrings: false,
  dollar: 'punct',
  dollarInWords: true,
  parameterSigilsRefused: false,
  userIsValue: false,
  columnNames: 'ascii-case-blind',
};

const sqlite: LexicalRules = {
  hash: 'punct',
  dashesBeforeNonBlank: 'comment',
  doubleSlash: 'punct',
  lineCommentEnd: 'lf',
  innerBlockComment: 'ignore',
  executableCommentsRefused: false,
  doubleQuote: 'identifier',
  backQuote: 'identifier',
  squareBracket: 'identifier-ending-at-first',
  backslashInString: 'literal',
  escapeStrings: false,
  dollar: 'punct',
  dollarInWords: true,
  parameterSigilsRefused: true,
  userIsValue: false,
  columnNames: 'ascii-case-blind',
};

// Double quotes name things under QUOTED_IDENTIFIER ON and delimit literals under OFF, a session
// setting the page cannot see: read as literals, they never pass for a column or table name
// (brackets do), and they end where a name would end.
const mssql: LexicalRules = {
  hash: 'punct',
  dashesBeforeNonBlank: 'comment',
  doubleSlash: 'punct',
  lineCommentEnd: 'lf-refusing-lone-cr',
  innerBlockComment: 'nest',
  executableCommentsRefused: false,
  doubleQuote: 'string',
  backQuote: 'punct',
  squareBracket: 'identifier',
  backslashInString: 'literal',
  escapeStrings: false,
  dollar: 'punct',
  dollarInWords: true,
  parameterSigilsRefused: false,
  userIsValue: true,
  columnNames: 'same-text',
};

// CQL: `//` comments and `$$…$$` strings; names never contain `$`, so every `$` is seen and refused.
const cassandra: LexicalRules = {
  hash: 'punct',
  dashesBeforeNonBlank: 'comment',
  doubleSlash: 'comment',
  lineCommentEnd: 'cr-or-lf',
  innerBlockComment: 'refuse',
  executableCommentsRefused: false,
  doubleQuote: 'identifier',
  backQuote: 'punct',
  squareBracket: 'punct',
  backslashInString: 'literal',
  escapeStrings: false,
  dollar: 'refuse',
  dollarInWords: false,
  parameterSigilsRefused: false,
  userIsValue: false,
  columnNames: 'fold-unquoted',
};

// Without the kind every character that some kind reads differently is unreadable.
const unknownKind: LexicalRules = {
  hash: 'refuse',
  dashesBeforeNonBlank: 'refuse',
  doubleSlash: 'refuse',
  lineCommentEnd: 'lf-refusing-lone-cr',
  innerBlockComment: 'refuse',
  executableCommentsRefused: true,
  doubleQuote: 'refuse',
  backQuote: 'refuse',
  squareBracket: 'refuse',
  backslashInString: 'refuse',
  escapeStrings: false,
  dollar: 'refuse',
  dollarInWords: false,
  parameterSigilsRefused: true,
  userIsValue: true,
  columnNames: 'same-text',
};

const rulesByKind: Record<DbType, LexicalRules> = {
  postgres: postgresFamily,
  cockroachdb: postgresFamily,
  mysql: mysqlFamily,
  mariadb: mysqlFamily,
  tidb: mysqlFamily,
  sqlite,
  mssql,
  cassandra,
};

/** The name with its ASCII letters in lower case, the only letters every server folds alike. */
export const foldAscii = (name: string) => name.replace(/[A-Z]/g, (letter) => letter.toLowerCase());

export interface WrittenName {
  text: string;
  quoted: boolean;
}

/** Whether two names written in a statement certainly name the same column under `rules`. */
export function sameColumnName(a: WrittenName, b: WrittenName, rules: LexicalRules): boolean {
  switch (rules.columnNames) {
    case 'fold-unquoted': {
      const folded = (name: WrittenName) => (name.quoted ? name.text : foldAscii(name.text));
      return folded(a) === folded(b);
    }
    case 'ascii-case-blind':
      return foldAscii(a.text) === foldAscii(b.text);
    case 'same-text':
      return a.text === b.text;
  }
}

export function lexicalRules(kind: DbType | undefined): LexicalRules {
  return kind !== undefined && Object.hasOwn(rulesByKind, kind) ? rulesByKind[kind] : unknownKind;
}
