// The alter-table editor's unsaved work, one draft per table, kept in session storage so that closing
// the dialog or the tab, or reloading the page, loses nothing until the user applies or discards it.
// Invariant: every change schedules the one shared debounced write of all drafts; what cannot be
// read back at start (missing, broken, not an object) gives no drafts at all.
import { create } from 'zustand';
import { pageStorage } from '../lib/pageStorage';
import { delayedWrite } from '../lib/pendingWrites';
import type { AlterTableOperation } from '../lib/records';
import type { PendingColumn } from './alterTableSql';

export interface AlterDraft {
  /** The table name as typed (the table's current name while unchanged). */
  tableNameLocal: string;
  /** The recorded changes of existing columns, in recorded order. */
  operations: AlterTableOperation[];
  pendingNewColumns: PendingColumn[];
  showPreview: boolean;
  columnFilter: string;
}

export interface AlterDraftState {
  drafts: Record<string, AlterDraft>;
  getDraft(key: string): AlterDraft | undefined;
  setDraft(key: string, partial: Partial<AlterDraft>): void;
  clearDraft(key: string): void;
  /** Drops the drafts of every connection not in `ids`. */
  pruneStaleConnections(ids: ReadonlySet<string>): void;
}

export const alterDraftsStorageKey = 'morvex-alter-table-drafts';
export const alterDraftsWriteDelayMs = 500;

type DraftStorage = Pick<Storage, 'getItem' | 'setItem'>;

const emptyDraft: AlterDraft = { tableNameLocal: '', operations: [], pendingNewColumns: [], showPreview: false, columnFilter: '' };

/** A part of a key with '%' and ':' written as %25 and %3A, so that no part holds a bare colon. */
function escapeKeyPart(part: string): string {
  return part.replace(/[%:]/g, (character) => (character === '%' ? '%25' : '%3A'));
}

function unescapeKeyPart(part: string): string {
  return part.replace(/%25|%3A/g, (escaped) => (escaped === '%25' ? '%' : ':'));
}

/** The parts joined by colons, each escaped: two different tables never share a key. */
export function draftKey(connectionId: string, database: string, schema: string, table: string): string {
  return [connectionId, database, schema, table].map(escapeKeyPart).join(':');
}

/** The connection a key belongs to: the key up to its first colon, or the whole key without one. */
function connectionOfKey(key: string): string {
  const colon = key.indexOf(':');
  return unescapeKeyPart(colon < 0 ? key : key.slice(0, colon));
}

export function loadDrafts(session: Pick<Storage, 'getItem'> | null): Record<string, AlterDraft> {
  try {
    const text = session?.getItem(alterDraftsStorageKey);
    if (text == null) return {};
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return {};
    return stored as Record<string, AlterDraft>;
  } catch {
    return {};
  }
}

/** A draft store over the given storage; the page has one, `alterDraftStore`. */
export function createAlterDraftStore(session: DraftStorage | null) {
  const draftsWrite = delayedWrite(alterDraftsWriteDelayMs);

  return create<AlterDraftState>()((set, get) => {
    const commit = (drafts: Record<string, AlterDraft>) => {
      set({ drafts });
      draftsWrite.schedule(() => {
        try {
          session?.setItem(alterDraftsStorageKey, JSON.stringify(get().drafts));
        } catch {
          // Quota or storage unavailable: the drafts then last for this page only.
        }
      });
    };

    return {
      drafts: loadDrafts(session),
      getDraft: (key) => (Object.hasOwn(get().drafts, key) ? get().drafts[key] : undefined),
      setDraft: (key, partial) => {
        const { drafts } = get();
        commit({ ...drafts, [key]: { ...emptyDraft, ...get().getDraft(key), ...partial } });
      },
      clearDraft: (key) => {
        const { drafts } = get();
        if (!Object.hasOwn(drafts, key)) return;
        const { [key]: _cleared, ...rest } = drafts;
        commit(rest);
      },
      pruneStaleConnections: (ids) => {
        const { drafts } = get();
        const kept = Object.fromEntries(Object.entries(drafts).filter(([key]) => ids.has(connectionOfKey(key))));
        if (Object.keys(kept).length !== Object.keys(drafts).length) commit(kept);
      },
    };
  });
}

export const alterDraftStore = createAlterDraftStore(pageStorage('sessionStorage'));
