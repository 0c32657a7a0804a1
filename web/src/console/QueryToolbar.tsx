// The console's toolbar: run and stop, format, the run hint, and at its far end save, the two side
// panels and the inline-suggestion toggle. Entry point: `QueryToolbar`. Invariant: it only shows the
// console's state and reports clicks; every flow lives in the console.
import { Bookmark, BookmarkPlus, LoaderCircle, Play, RotateCcwClock, Search, Sparkles, Square, TextAlignStart } from 'lucide-react';
import type { ResultMode } from './useQueryRun';
import type { SaveButtonState } from './history/useQueryLibrary';

export interface QueryToolbarProps {
  running: boolean;
  /** Which kind of call the spinner belongs to while running. */
  mode: ResultMode;
  /** An execution that can be stopped is in flight. */
  stoppable: boolean;
  stopping: boolean;
  save: SaveButtonState;
  historyOpen: boolean;
  savedOpen: boolean;
  suggestionsOn: boolean;
  onExecute: () => void;
  onStop: () => void;
  onExplain: () => void;
  onFormat: () => void;
  onSave: () => void;
  onToggleSaved: () => void;
  onToggleHistory: () => void;
  onToggleSuggestions: () => void;
}

const iconSize = 14;

export function QueryToolbar(props: QueryToolbarProps) {
  const { running, mode, stoppable, stopping, save, suggestionsOn } = props;
  return (
    <div className="query-toolbar" role="toolbar" aria-label="Query">
      <button type="button" className="btn-primary" onClick={props.onExecute} disabled={running}>
        {running && mode !== 'explain' ? <LoaderCircle className="spin" size={iconSize} aria-hidden="true" /> : <Play size={iconSize} aria-hidden="true" />}
        Execute
      </button>
      {stoppable && (
        <button
          type="button"
          className="btn-secondary query-stop-btn"
          data-testid="stop-query-btn"
          title="Stop the running query (Esc)"
          onClick={props.onStop}
          disabled={stopping}
        >
          {stopping ? <LoaderCircle className="spin" size={iconSize} aria-hidden="true" /> : <Square size={iconSize} aria-hidden="true" />}
          {stopping ? 'Stopping…' : 'Stop'}
        </button>
      )}
      <button type="button" className="btn-secondary" onClick={props.onExplain} disabled={running}>
        {running && mode === 'explain' ? <LoaderCircle className="spin" size={iconSize} aria-hidden="true" /> : <Search size={iconSize} aria-hidden="true" />}
        Explain
      </button>
      <button type="button" className="btn-ghost" title="Format SQL (Ctrl+Shift+F)" onClick={props.onFormat}>
        <TextAlignStart size={iconSize} aria-hidden="true" />
        Format
      </button>
      <span className="query-hint">Ctrl+Enter to run</span>
      <span className="query-toolbar-spacer" />
      <button type="button" className="btn-ghost" data-testid="save-query-btn" title={save.title} disabled={save.disabled} onClick={props.onSave}>
        <BookmarkPlus size={iconSize} aria-hidden="true" />
        {save.label}
      </button>
      <button type="button" className="btn-ghost" aria-pressed={props.savedOpen} onClick={props.onToggleSaved}>
        <Bookmark size={iconSize} aria-hidden="true" />
        Saved
      </button>
      <button type="button" className="btn-ghost" aria-pressed={props.historyOpen} onClick={props.onToggleHistory}>
        <RotateCcwClock size={iconSize} aria-hidden="true" />
        History
      </button>
      <button
        type="button"
        className={suggestionsOn ? 'btn-ghost active-filter' : 'btn-ghost'}
        aria-pressed={suggestionsOn}
        title={suggestionsOn ? 'Disable inline suggestions from history' : 'Enable inline suggestions from history'}
        onClick={props.onToggleSuggestions}
      >
        <Sparkles size={iconSize} aria-hidden="true" />
        Suggest
      </button>
    </div>
  );
}
