// The console's run history, loaded saved query, side panels, save prompt and replace question.
// Entry points: `useQueryLibrary` (state, actions and `overlays` to render in the console's root)
// and `saveButtonState`. Invariant: a load never replaces text that exists nowhere else without
// "Replace", and only the latest save's answer moves the loaded query's baseline.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { errorText } from '../../lib/connectionErrors';
import type { SavedQuery } from '../../lib/records';
import { tabStore } from '../../lib/tabStore';
import { toastStore } from '../../lib/toastStore';
import { addHistoryEntry, toggleHistoryPin, type HistoryEntry, type HistoryRun } from './historyList';
import { QueryHistoryPanel } from './QueryHistoryPanel';
import { needsReplaceConfirmation } from './replaceGuard';
import { SavedQueriesPanel } from './SavedQueriesPanel';
import { loadedQueryOf, saveLoadedQueryChanges, saveNewQuery, savedQueryDescription, type LoadedQuery, type SavedQueryStore } from './savedQueries';
import { SaveQueryDialog } from './SaveQueryDialog';
import { savedQueryStore } from './savedQueryStore';

export interface QueryLibraryOptions {
  tabId: string;
  connectionId: string;
  database: string;
  /** The editor's current text (the console's state). */
  text: string;
  /** Replaces the editor's whole text through the console's state. */
  setText: (text: string) => void;
  /** Shows a failed save in the console's error block. */
  showError: (message: string) => void;
  focusEditor: () => void;
  store?: SavedQueryStore;
}

export interface QueryLibrary {
  history: HistoryEntry[];
  /** The current history for callbacks that outlive a render (completion, inline suggestions). */
  getHistory: () => HistoryEntry[];
  /** Records one Execute, failed or not; cancelled runs and re-runs are not recorded. */
  addRun: (run: HistoryRun) => void;
  loadedQuery: LoadedQuery | null;
  historyOpen: boolean;
  savedOpen: boolean;
  toggleHistory: () => void;
  toggleSaved: () => void;
  /** The toolbar save button and Ctrl+S: stores changes to the loaded query, or asks for a name. */
  save: () => void;
  /** The panels, the save prompt and the replace question, to render inside the console's root. */
  overlays: ReactNode;
}

export interface SaveButtonState {
  label: 'Save' | 'Save changes';
  title: string;
  disabled: boolean;
}

export function saveButtonState(text: string, loaded: LoadedQuery | null): SaveButtonState {
  if (loaded === null) return { label: 'Save', title: 'Save query (Ctrl/Cmd+S)', disabled: false };
  const changed = text !== loaded.sql;
  return changed
    ? { label: 'Save changes', title: 'Save changes (Ctrl/Cmd+S)', disabled: false }
    : { label: 'Save', title: 'No unsaved changes', disabled: true };
}

interface PendingReplace {
  what: string;
  apply: () => void;
}

export function useQueryLibrary(options: QueryLibraryOptions): QueryLibrary {
  const { store = savedQueryStore } = options;
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const [loadedQuery, setLoadedQuery] = useState<LoadedQuery | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [savedOpen, setSavedOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [saveName, setSaveName] = useState('');
  const [saving, setSaving] = useState(false);
  const [pendingReplace, setPendingReplace] = useState<PendingReplace | null>(null);

  // Callbacks read the latest values through this, so editor actions registered once stay current.
  const latest = useRef({ ...options, store, history, loadedQuery, saveName });
  latest.current = { ...options, store, history, loadedQuery, saveName };
  const saveSequence = useRef(0);
  const savingNow = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const getHistory = useCallback(() => latest.current.history, []);
  const addRun = useCallback((run: HistoryRun) => setHistory((list) => addHistoryEntry(list, run)), []);
  const toggleHistory = useCallback(() => setHistoryOpen((open) => !open), []);
  const toggleSaved = useCallback(() => setSavedOpen((open) => !open), []);

  const save = useCallback(() => {
    const { loadedQuery: loaded, text: current, connectionId: id, database: db, store: target } = latest.current;
    if (loaded === null) {
      setSaveName('');
      setDialogOpen(true);
      return;
    }
    if (loaded.sql === current) return;
    saveSequence.current += 1;
    const sequence = saveSequence.current;
    saveLoadedQueryChanges(loaded, current, { connectionId: id, database: db }, target).then(
      (saved) => {
        if (!mounted.current || sequence !== saveSequence.current) return;
        setLoadedQuery((now) => (now?.id === saved.id ? { ...now, sql: saved.sql } : now));
        toastStore.getState().addToast(`Saved changes to "${saved.name}"`);
      },
      (error: unknown) => mounted.current && latest.current.showError(errorText(error)),
    );
  }, []);

  const saveNamed = useCallback(async () => {
    const { saveName: name, text: current, connectionId: id, database: db, store: target } = latest.current;
    if (name.trim() === '' || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    saveSequence.current += 1;
    try {
      const saved = await saveNewQuery(name, current, { connectionId: id, database: db }, target);
      if (!mounted.current) return;
      setLoadedQuery(saved);
      tabStore.getState().setTabTitle(latest.current.tabId, saved.name);
      toastStore.getState().addToast(`Query "${saved.name}" saved`);
    } catch (error) {
      if (mounted.current) latest.current.showError(errorText(error));
    } finally {
      savingNow.current = false;
      if (mounted.current) {
        setSaving(false);
        setDialogOpen(false);
        requestAnimationFrame(() => latest.current.focusEditor());
      }
    }
  }, []);

  const load = (newText: string, what: string, apply: () => void) => {
    const { text: current, loadedQuery: loaded, history: list } = latest.current;
    if (needsReplaceConfirmation(current, loaded?.sql ?? null, newText, list)) setPendingReplace({ what, apply });
    else apply();
  };

  const selectHistoryEntry = (entry: HistoryEntry) => {
    setHistoryOpen(false);
    load(entry.sql, 'this history entry', () => latest.current.setText(entry.sql));
  };

  const selectSavedQuery = (query: SavedQuery) => {
    setSavedOpen(false);
    load(query.sql, savedQueryDescription(query.name), () => {
      latest.current.setText(query.sql);
      setLoadedQuery(loadedQueryOf(query));
      tabStore.getState().setTabTitle(latest.current.tabId, query.name);
    });
  };

  const overlays = (
    <>
      {historyOpen && (
        <QueryHistoryPanel
          history={history}
          onSelect={selectHistoryEntry}
          onTogglePin={(id) => setHistory((list) => toggleHistoryPin(list, id))}
          onClose={() => setHistoryOpen(false)}
        />
      )}
      {savedOpen && <SavedQueriesPanel store={store} onSelectQuery={selectSavedQuery} onClose={() => setSavedOpen(false)} />}
      {pendingReplace !== null && (
        <ConfirmDialog
          title="Replace unsaved SQL?"
          message={`Loading ${pendingReplace.what} replaces the SQL in the editor, which hasn't been saved.`}
          confirmLabel="Replace"
          danger
          onConfirm={() => {
            pendingReplace.apply();
            setPendingReplace(null);
          }}
          onCancel={() => setPendingReplace(null)}
        />
      )}
      {dialogOpen && (
        <SaveQueryDialog
          name={saveName}
          onNameChange={setSaveName}
          saving={saving}
          onSave={() => void saveNamed()}
          onClose={() => !savingNow.current && setDialogOpen(false)}
        />
      )}
    </>
  );

  return {
    history,
    getHistory,
    addRun,
    loadedQuery,
    historyOpen,
    savedOpen,
    toggleHistory,
    toggleSaved,
    save,
    overlays,
  };
}
