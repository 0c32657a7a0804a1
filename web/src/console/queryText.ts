// A console's SQL text kept in the window session's storage under its tab id, so that a reload of
// the page shows the text again while closing the tab forgets it. Entry points: `loadQueryText`,
// `useStoredQueryText`. Invariant: storage failures are never reported and never lose the text in
// the editor; the stored value is the plain text, not JSON.
import { useEffect, useState } from 'react';
import { delayedWrite } from '../lib/pendingWrites';
import { defaultQueryText } from './history/replaceGuard';

export const queryTextKeyPrefix = 'morvex-query-sql:';
const writeDelayMs = 300;

const keyOf = (tabId: string) => queryTextKeyPrefix + tabId;

/** The stored text (also when empty), else the default text; a refused storage counts as nothing stored. */
export function loadQueryText(tabId: string): string {
  try {
    return sessionStorage.getItem(keyOf(tabId)) ?? defaultQueryText;
  } catch {
    return defaultQueryText;
  }
}

function storeQueryText(tabId: string, text: string): void {
  try {
    sessionStorage.setItem(keyOf(tabId), text);
  } catch {
    // Storage refused: the text stays in the editor for this session.
  }
}

function forgetQueryText(tabId: string): void {
  try {
    sessionStorage.removeItem(keyOf(tabId));
  } catch {
    // Storage refused: nothing was kept either.
  }
}

/**
 * The console's text, written to storage once it has not changed for a moment; the stored copy is
 * removed when the console unmounts (its tab closed). A page reload unmounts nothing, so it keeps it.
 */
export function useStoredQueryText(tabId: string): [string, (text: string) => void] {
  const [text, setText] = useState(() => loadQueryText(tabId));
  const [textWrite] = useState(() => delayedWrite(writeDelayMs));
  useEffect(() => {
    textWrite.schedule(() => storeQueryText(tabId, text));
    return () => textWrite.cancel();
  }, [textWrite, tabId, text]);
  useEffect(() => () => forgetQueryText(tabId), [tabId]);
  return [text, setText];
}
