// The place a table tab remembers: its mode and inspector section, stored as one text in the tab's
// `subTab` ("data", "schema" or "schema:" and a section id), so a restored tab reopens where it was.
// Invariant: reading never fails; a text it does not know opens the data mode, and every text that
// `formatSubTab` writes reads back as the same place.

/** The inspector's sections, in the order of its strip. */
export const schemaSections = ['columns', 'constraints', 'indexes', 'fks', 'refs', 'triggers', 'partitions', 'stats'] as const;

export type SchemaSection = (typeof schemaSections)[number];

export type ViewMode = 'data' | 'schema';

export interface TabPlace {
  mode: ViewMode;
  /** The section to show, or null for the inspector's current (else first) one. */
  section: SchemaSection | null;
}

const schemaPrefix = 'schema:';

export function isSchemaSection(text: string): text is SchemaSection {
  return (schemaSections as readonly string[]).includes(text);
}

export function parseSubTab(text: string | null | undefined): TabPlace {
  if (!text || text === 'data') return { mode: 'data', section: null };
  if (text === 'schema') return { mode: 'schema', section: null };
  if (text.startsWith(schemaPrefix)) {
    const id = text.slice(schemaPrefix.length);
    return { mode: 'schema', section: isSchemaSection(id) ? id : null };
  }
  // A bare section id is how older tabs stored their place.
  if (isSchemaSection(text)) return { mode: 'schema', section: text };
  return { mode: 'data', section: null };
}

export function formatSubTab(mode: ViewMode, section?: SchemaSection | null): string {
  if (mode === 'data') return 'data';
  return section ? schemaPrefix + section : 'schema';
}
