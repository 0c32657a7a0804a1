// State of the grid's in-page search: the bar, its text, the matching cells and the current one.
// Invariant: whenever the list of matches changes (text, rows or visible columns), the first match
// becomes current, or none; closing clears the text.
import { useCallback, useMemo, useState } from 'react';
import type { ShownRow } from '../shownRows';
import { searchMatches, type SearchMatch } from './searchMatches';

export interface GridSearch {
  open: boolean;
  text: string;
  setText: (text: string) => void;
  matches: SearchMatch[];
  /** Index of the current match, -1 when there is none. */
  current: number;
  currentMatch: SearchMatch | null;
  /** Rises with every request to focus the bar's input (opening it, also when it is open). */
  focusRequest: number;
  /** How the grid marks a cell: the current match, another match, or neither. */
  cellState: (rowIndex: number, colId: string) => 'current' | 'match' | null;
  /** Rises whenever a match becomes current, so the grid brings it into view even when it was already current. */
  moves: number;
  openBar: () => void;
  close: () => void;
  next: () => void;
  previous: () => void;
}

export function useGridSearch({ rows, visibleColumns }: { rows: ShownRow[]; visibleColumns: number[] }): GridSearch {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [current, setCurrent] = useState(-1);
  const [focusRequest, setFocusRequest] = useState(0);
  const [moves, setMoves] = useState(0);

  const matches = useMemo(() => searchMatches(rows, visibleColumns, text), [rows, visibleColumns, text]);
  // New row arrays with the same matching cells (a silent refresh) keep the current match.
  const matchesKey = JSON.stringify(matches);
  const [seenKey, setSeenKey] = useState(matchesKey);
  if (seenKey !== matchesKey) {
    setSeenKey(matchesKey);
    setCurrent(matches.length > 0 ? 0 : -1);
    setMoves((count) => count + 1);
  }

  const matchedCells = useMemo(() => new Set(matches.map(({ rowIndex, colId }) => `${rowIndex}:${colId}`)), [matches]);
  const currentMatch = current >= 0 && current < matches.length ? matches[current] : null;
  const cellState = useCallback(
    (rowIndex: number, colId: string) => {
      if (currentMatch?.rowIndex === rowIndex && currentMatch.colId === colId) return 'current';
      return matchedCells.has(`${rowIndex}:${colId}`) ? 'match' : null;
    },
    [currentMatch, matchedCells],
  );

  const step = useCallback(
    (by: number) => {
      if (matches.length === 0) return;
      setCurrent((index) => (index + by + matches.length) % matches.length);
      setMoves((count) => count + 1);
    },
    [matches.length],
  );

  return {
    open,
    text,
    setText,
    matches,
    current,
    currentMatch,
    cellState,
    focusRequest,
    moves,
    openBar: useCallback(() => {
      setOpen(true);
      setFocusRequest((count) => count + 1);
    }, []),
    close: useCallback(() => {
      setOpen(false);
      setText('');
    }, []),
    next: useCallback(() => step(1), [step]),
    previous: useCallback(() => step(-1), [step]),
  };
}
