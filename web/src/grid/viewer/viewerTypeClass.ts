// The JSON viewer's class of a column type: it picks the colour of a field's editor and the checks
// its input goes through. Invariant: the rules are tried in order and the first that fits wins, so
// "character varying" is varchar before the word "character" makes it char.

export type ViewerTypeClass = 'integer' | 'number' | 'boolean' | 'json' | 'uuid' | 'date' | 'timestamp' | 'time' | 'inet' | 'varchar' | 'char' | 'text';

const startsWithAny = (prefixes: string[]) => (type: string) => prefixes.some((prefix) => type.startsWith(prefix));

const rules: [ViewerTypeClass, (type: string) => boolean][] = [
  ['integer', startsWithAny(['smallint', 'integer', 'int2', 'int4', 'int8', 'bigint', 'smallserial', 'serial', 'bigserial', 'tinyint', 'mediumint'])],
  ['number', startsWithAny(['real', 'double', 'float', 'numeric', 'decimal', 'money'])],
  ['boolean', startsWithAny(['bool'])],
  ['json', startsWithAny(['json'])],
  ['uuid', startsWithAny(['uuid'])],
  ['date', (type) => type === 'date'],
  ['timestamp', startsWithAny(['timestamp'])],
  ['time', startsWithAny(['time'])],
  ['inet', startsWithAny(['inet', 'cidr'])],
  ['varchar', startsWithAny(['character varying', 'varchar'])],
  ['char', (type) => /^(char|character)\b/.test(type)],
];

export function viewerTypeClass(type: string | null | undefined): ViewerTypeClass {
  const lower = (type ?? '').toLowerCase();
  return rules.find(([, fits]) => fits(lower))?.[0] ?? 'text';
}
