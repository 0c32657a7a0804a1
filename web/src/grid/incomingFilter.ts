// The filter a foreign-key jump hands to a table tab: applied once per nonce as one condition row.
// Invariant: a nonce is handled once, so a jump with the same value as before (a new nonce) applies
// again, and redraws of the grid never do.
import { useEffect, useRef } from 'react';
import type { ColumnInfo, CellValue } from '../lib/records';
import type { DialectKind } from '../lib/dialect';
import { tabStore, type InitialFilter } from '../lib/tabStore';
import { cellText } from '../lib/values';
import { buildFilterCondition, type FilterCondition } from './filter/filterCondition';

/** The one condition row of a jump: "IS NULL" for an absent value, else "=" with the value's text. */
export function incomingFilterRows({ column, value, nonce }: InitialFilter): FilterCondition[] {
  const absent = value === null || value === undefined;
  return [
    {
      id: `fk-${nonce}`,
      column,
      operator: absent ? 'IS NULL' : '=',
      value: absent ? '' : (cellText(value as CellValue) ?? ''),
      join: 'AND',
    },
  ];
}

/** Calls `apply` with the rows and their condition text when the tab receives a new filter and columns are known. */
export function useIncomingFilter(
  tabId: string,
  columns: readonly ColumnInfo[] | null,
  kind: DialectKind,
  apply: (rows: FilterCondition[], text: string | null) => void,
): void {
  const incoming = tabStore((state) => state.tabs.find((tab) => tab.id === tabId)?.initialFilter);
  const handledNonce = useRef<number | null>(null);
  const latestApply = useRef(apply);
  latestApply.current = apply;
  useEffect(() => {
    if (!incoming || !columns || handledNonce.current === incoming.nonce) return;
    handledNonce.current = incoming.nonce;
    const rows = incomingFilterRows(incoming);
    latestApply.current(rows, buildFilterCondition(rows, columns, kind));
  }, [incoming, columns, kind]);
}
