// The in-page search bar of the data grid: the text, "n / m" or "No results", and the moves between
// matches. Invariant: every move to a match (also to the one already current) asks the grid to
// reveal it through `onReveal`.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import type { GridSearch } from './useGridSearch';
import type { SearchMatch } from './searchMatches';
import './GridSearchBar.css';

const moveButtons = [
  { title: 'Previous match (Shift+Enter)', label: 'Previous match', Icon: ChevronUp, move: 'previous' },
  { title: 'Next match (Enter)', label: 'Next match', Icon: ChevronDown, move: 'next' },
] as const;

export interface GridSearchBarProps extends GridSearch {
  onReveal: (match: SearchMatch) => void;
  /** The field's hint; the table grid's by default. */
  placeholder?: string;
}

export function GridSearchBar(props: GridSearchBarProps) {
  const { text, matches, current, currentMatch, focusRequest, moves } = props;
  const placeholder = props.placeholder ?? 'Search values in visible columns...';
  const inputRef = useRef<HTMLInputElement>(null);
  const reveal = useRef(props.onReveal);
  reveal.current = props.onReveal;

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [focusRequest]);

  useEffect(() => {
    if (currentMatch) reveal.current(currentMatch);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a move reveals; a new array with the same current match does not scroll the grid
  }, [moves]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (event.shiftKey) props.previous();
      else props.next();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      props.close();
    }
  };

  const noMatches = matches.length === 0;
  return (
    <div className="grid-search-bar" role="search">
      <Search size={14} className="grid-search-icon" aria-hidden="true" />
      <input
        ref={inputRef}
        type="text"
        className="grid-search-input"
        placeholder={placeholder}
        aria-label={placeholder.replace(/\.+$/, '')}
        value={text}
        onChange={(event) => props.setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {text !== '' && (
        <span className="grid-search-count" aria-live="polite">
          {noMatches ? 'No results' : `${current + 1} / ${matches.length}`}
        </span>
      )}
      {moveButtons.map(({ title, label, Icon, move }) => (
        <button key={label} type="button" className="btn-icon" title={title} aria-label={label} disabled={noMatches} onClick={props[move]}>
          <Icon size={15} aria-hidden="true" />
        </button>
      ))}
      <button type="button" className="btn-icon" title="Close search" aria-label="Close search" onClick={props.close}>
        <X size={15} aria-hidden="true" />
      </button>
    </div>
  );
}
