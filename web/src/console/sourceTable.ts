// Which catalog table a single-table SELECT read, so that its result may be edited in place.
// Entry point: `resolveSourceTable`. Invariant: a table is named only when exactly one entry of a
// complete table list made after the statement ran matches its names as the server reads them;
// anything else answers no table and the reason, never a guessed schema.
//
// How names are compared: the PostgreSQL family and Cassandra fold an unquoted name to lower case;
// SQLite, SQL Server and the MySQL family compare names without regard to case. Only ASCII letters
// are folded (SQLite's own rule; for the others a name differing only in non-ASCII case finds no
// match and the result stays read-only, the safe side). A quoted name is compared exactly, except
// on SQLite, which ignores the case of quoted names too.
import type { DbType } from '../lib/records';
import type { SelectedTable } from './analysis/detectSingleTableSelect';
import { foldAscii } from './analysis/lexicalRules';
import type { CompletionTable } from './completion/completionContext';
import type { SourceTable } from './results/useQueryResultGrid';

export interface SourceTableResolution {
  sourceTable: SourceTable | null;
  /** Why a single-table statement is read-only: the title of the grid's read-only badge. */
  note: string | null;
}

function foldsToLowerCase(kind: DbType | undefined): boolean {
  return kind === 'postgres' || kind === 'cockroachdb' || kind === 'cassandra';
}

/** Whether a catalog name is the one the statement wrote, as the server of `kind` compares them. */
function nameMatcher(written: string, quoted: boolean, kind: DbType | undefined): (catalogName: string) => boolean {
  if (quoted && kind !== 'sqlite') return (catalogName) => catalogName === written;
  if (foldsToLowerCase(kind)) {
    const folded = foldAscii(written);
    return (catalogName) => catalogName === folded;
  }
  const folded = foldAscii(written);
  return (catalogName) => foldAscii(catalogName) === folded;
}

const writtenName = ({ schema, table }: SelectedTable) => (schema === '' ? table : `${schema}.${table}`);

/** While the listing that decides the table runs. */
export const checkingTableList: SourceTableResolution = { sourceTable: null, note: 'Read-only: checking the table list' };
export const tableListFailed: SourceTableResolution = {
  sourceTable: null,
  note: 'Read-only: the table list could not be read',
};

/**
 * PostgreSQL looks in its system catalog before the search path, and the catalog's tables are not in
 * the list: an unqualified "pg_" name may read a system table that shadows a listed one.
 */
function mayReadSystemCatalog(selected: SelectedTable, kind: DbType | undefined): boolean {
  if (selected.schema !== '' || !foldsToLowerCase(kind) || kind === 'cassandra') return false;
  const name = selected.tableQuoted ? selected.table : foldAscii(selected.table);
  return name.startsWith('pg_');
}

export function resolveSourceTable(selected: SelectedTable, tables: readonly CompletionTable[], kind: DbType | undefined): SourceTableResolution {
  if (mayReadSystemCatalog(selected, kind)) {
    return { sourceTable: null, note: `Read-only: ${selected.table} may be a system catalog table` };
  }
  const tableMatches = nameMatcher(selected.table, selected.tableQuoted, kind);
  const schemaMatches = selected.schema === '' ? () => true : nameMatcher(selected.schema, selected.schemaQuoted, kind);
  const matches = tables.filter((entry) => tableMatches(entry.name) && schemaMatches(entry.schema));
  if (matches.length === 0) {
    return { sourceTable: null, note: `Read-only: no table ${writtenName(selected)} in the table list` };
  }
  if (matches.length > 1) {
    const found = matches.map((entry) => `${entry.schema}.${entry.name}`).join(', ');
    return { sourceTable: null, note: `Read-only: ${writtenName(selected)} matches several tables (${found})` };
  }
  const [match] = matches;
  return { sourceTable: { schema: match.schema, table: match.name }, note: null };
}
