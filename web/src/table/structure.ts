// A table's structure as the table view holds it (columns, indexes, foreign keys, references,
// triggers and its listing entry), and how a load or reload changes what the view holds.
// Invariant: the data grid is told to refresh (the structure version rises) only when the columns
// or the foreign keys changed; a reload that brings the same structure changes nothing at all.
import type { ColumnInfo, ForeignKeyInfo, IndexInfo, ReferencedByInfo, TableInfo, TriggerInfo } from '../lib/records';

export interface TableStructure {
  columns: ColumnInfo[];
  indexes: IndexInfo[];
  fks: ForeignKeyInfo[];
  refs: ReferencedByInfo[];
  triggers: TriggerInfo[];
  /** The table's entry in its schema's listing, or null when the listing lacks it or failed. */
  meta: TableInfo | null;
}

export interface TablePlace {
  connectionId: string;
  database: string;
  schema: string;
  table: string;
}

/** A table as its tab shows it: the place, the tab's id and the connection's colour. */
export interface TableTabFields extends TablePlace {
  tabId: string;
  /** Copied into the tabs opened from the table's view. */
  connectionColor: string;
}

/** What the data grid depends on: the columns and the foreign keys. */
export function structureSignature(structure: TableStructure): string {
  return JSON.stringify([structure.columns, structure.fks]);
}

export interface StructureState {
  structure: TableStructure | null;
  /** Handed to the data grid; each rise makes it refresh. */
  structureVersion: number;
  /** A visible load is running. */
  loading: boolean;
  /** The text of the last failed visible load. */
  error: string | null;
}

export const initialStructureState: StructureState = { structure: null, structureVersion: 0, loading: true, error: null };

/**
 * A visible load shows its loader and its failure; a silent one (a poll, a catalog change) shows
 * neither. `dataChanged`: the table's rows changed behind the grid's back.
 */
export type StructureEvent =
  | { type: 'started' }
  | { type: 'loaded'; structure: TableStructure; visible: boolean }
  | { type: 'failed'; error: string; visible: boolean }
  | { type: 'dataChanged' };

/** Answers the state it was given whenever nothing changes, so no view renders again. */
export function reduceStructure(state: StructureState, event: StructureEvent): StructureState {
  switch (event.type) {
    case 'started':
      return state.loading && state.error === null ? state : { ...state, loading: true, error: null };
    case 'loaded': {
      const held = state.structure;
      const unchanged = held !== null && JSON.stringify(held) === JSON.stringify(event.structure);
      const next: StructureState = {
        structure: unchanged ? held : event.structure,
        structureVersion:
          held !== null && !unchanged && structureSignature(held) !== structureSignature(event.structure) ? state.structureVersion + 1 : state.structureVersion,
        loading: event.visible ? false : state.loading,
        error: null,
      };
      return sameState(state, next) ? state : next;
    }
    case 'failed':
      if (!event.visible) return state;
      return { ...state, loading: false, error: event.error };
    case 'dataChanged':
      return { ...state, structureVersion: state.structureVersion + 1 };
  }
}

function sameState(a: StructureState, b: StructureState): boolean {
  return a.structure === b.structure && a.structureVersion === b.structureVersion && a.loading === b.loading && a.error === b.error;
}
