// The stored place of a table tab: every form a tab may hold (written now, by older tabs, or
// damaged) and the round trip of everything the view writes.
import { describe, expect, it } from 'vitest';
import { formatSubTab, parseSubTab, schemaSections, type TabPlace } from './subTab';

const data: TabPlace = { mode: 'data', section: null };
const schema = (section: TabPlace['section'] = null): TabPlace => ({ mode: 'schema', section });

describe('parseSubTab', () => {
  it.each<[string | undefined | null, TabPlace]>([
    [undefined, data],
    [null, data],
    ['', data],
    ['data', data],
    ['schema', schema()],
    ['schema:indexes', schema('indexes')],
    ['schema:partitions', schema('partitions')],
    ['schema:stats', schema('stats')],
    // An unknown section keeps the schema mode; the inspector then shows its first section.
    ['schema:nonsense', schema()],
    ['schema:', schema()],
    ['schema:Indexes', schema()],
    // Older tabs stored the bare section id.
    ['triggers', schema('triggers')],
    ['fks', schema('fks')],
    // Anything else is no place the view knows.
    ['Data', data],
    ['grid', data],
    [' schema', data],
    ['schemas:columns', data],
  ])('reads %j as %j', (text, place) => {
    expect(parseSubTab(text)).toEqual(place);
  });
});

describe('formatSubTab', () => {
  it('writes each mode and section so that it reads back as the same place', () => {
    const places: TabPlace[] = [data, schema(), ...schemaSections.map((section) => schema(section))];
    const written = places.map((place) => formatSubTab(place.mode, place.section));
    expect(written).toEqual(['data', 'schema', ...schemaSections.map((section) => `schema:${section}`)]);
    expect(written.map(parseSubTab)).toEqual(places);
  });

  it('writes the data mode as "data" even when a section is given', () => {
    expect(formatSubTab('data', 'indexes')).toBe('data');
  });
});
