// The filter over a small loaded tree: which nodes it shows (its rules in order), which containers
// it opens, its cache, and how the filter box turns into an applied filter.
import { describe, expect, it } from 'vitest';
import { schemaFolders, type ExplorerNode } from './explorerNode';
import { filterApplyDelay, filterFromInput, filterMatcher, inactiveFilter, isAutoExpanded, type ExplorerFilter } from './filterMatcher';
import { groupPartitions } from './partitions';

const place = { connectionId: 'c1', database: 'shop', schema: 'public' };
const node = (id: string, label: string, type: ExplorerNode['type']): ExplorerNode => ({ id, label, type, connectionId: 'c1' });

const connection = node('c1', 'Local shop', 'connection');
const shop = node('c1:shop', 'shop', 'database');
const archive = node('c1:archive', 'archive', 'database');
const publicSchema = node('c1:shop:public', 'public', 'schema');
const otherSchema = node('c1:shop:other', 'other', 'schema');
const [tablesFolder, viewsFolder, functionsFolder] = schemaFolders(place);
const tables = groupPartitions(
  [
    { name: 'orders', schema: 'public', table_type: 'BASE TABLE' },
    { name: 'events', schema: 'public', table_type: 'BASE TABLE', partition_strategy: 'range' },
    { name: 'ev_2024', schema: 'public', table_type: 'BASE TABLE', parent_table: 'public.events' },
    { name: 'users', schema: 'public', table_type: 'BASE TABLE' },
  ],
  place,
);
const [orders, events, users] = tables;
const eventPartitions = events.preloadedChildren![0];
const ev2024 = eventPartitions.preloadedChildren![0];
const orderView = { ...node('c1:shop:public:order_view', 'order_view', 'view'), tableName: 'order_view' };
const orderTotal = node('c1:shop:public:@fn:order_total', 'order_total() → numeric', 'function');

const childrenMap: ReadonlyMap<string, ExplorerNode[]> = new Map([
  [connection.id, [shop, archive]],
  [shop.id, [publicSchema, otherSchema]],
  [publicSchema.id, [tablesFolder, viewsFolder, functionsFolder]],
  [tablesFolder.id, tables],
  [viewsFolder.id, [orderView]],
  [functionsFolder.id, [orderTotal]],
]);

const filter = (q: string, switches: Partial<ExplorerFilter> = {}): ExplorerFilter => ({
  active: true,
  q,
  tables: true,
  views: true,
  functions: true,
  ...switches,
});

const everyNode = [
  connection,
  shop,
  archive,
  publicSchema,
  otherSchema,
  tablesFolder,
  viewsFolder,
  functionsFolder,
  orders,
  events,
  eventPartitions,
  ev2024,
  users,
  orderView,
  orderTotal,
];
const shownLabels = (applied: ExplorerFilter, map = childrenMap) => {
  const shown = filterMatcher(map, applied);
  return everyNode.filter(shown).map((each) => each.label);
};

describe('filterMatcher', () => {
  it.each<[string, ExplorerFilter, string[]]>([
    [
      'text: objects by their own label, containers only through a loaded descendant; unloaded ones hide',
      filter('ord'),
      ['Local shop', 'shop', 'public', 'Tables', 'Views', 'Functions', 'orders', 'order_view', 'order_total() → numeric'],
    ],
    ['a container never matches by its own label', filter('shop'), []],
    ['preloaded partitions count as children', filter('ev_2'), ['Local shop', 'shop', 'public', 'Tables', 'events', 'Partitions', 'ev_2024']],
    ['text matching is by lower case (the filter text already is)', filter('users'), ['Local shop', 'shop', 'public', 'Tables', 'users']],
    [
      'tables off and no text: tables and their folder hide, nothing else',
      filter('', { tables: false }),
      everyNode.filter((each) => !['table', 'table-group'].includes(each.type)).map((each) => each.label),
    ],
    [
      'functions off and no text: only the functions and their folder hide',
      filter('', { functions: false }),
      everyNode.filter((each) => !['function', 'function-group'].includes(each.type)).map((each) => each.label),
    ],
    [
      'a switched-off kind hides even when its label matches, before the text is looked at',
      filter('ord', { views: false }),
      ['Local shop', 'shop', 'public', 'Tables', 'Functions', 'orders', 'order_total() → numeric'],
    ],
    [
      'a switched-off folder hides, and so its matching children cannot show',
      filter('ord', { tables: false }),
      ['Local shop', 'shop', 'public', 'Views', 'Functions', 'order_view', 'order_total() → numeric'],
    ],
  ])('%s', (_case, applied, expected) => {
    expect(shownLabels(applied)).toEqual(expected);
  });

  it('ends a cycle in the children instead of looping: the node meeting itself counts as hidden', () => {
    const loop = node('c1:loop', 'loop', 'database');
    const cyclic = new Map([[loop.id, [loop]]]);
    expect(filterMatcher(cyclic, filter('x'))(loop)).toBe(false);
  });

  it('keeps one matcher and its answers per pair of filter value and children map', () => {
    const applied = filter('ord');
    const matcher = filterMatcher(childrenMap, applied);
    expect(filterMatcher(childrenMap, applied)).toBe(matcher);
    expect(filterMatcher(childrenMap, filter('ord'))).not.toBe(matcher);
    expect(filterMatcher(new Map(childrenMap), applied)).not.toBe(matcher);

    let lookups = 0;
    const counting = new (class extends Map<string, ExplorerNode[]> {
      get(id: string) {
        lookups += 1;
        return super.get(id);
      }
    })(childrenMap);
    const counted = filterMatcher(counting, applied);
    expect(everyNode.map(counted)).toEqual(everyNode.map(matcher));
    const firstPass = lookups;
    expect(firstPass).toBeGreaterThan(0);
    expect(everyNode.map(counted)).toEqual(everyNode.map(matcher));
    expect(lookups).toBe(firstPass);
  });
});

describe('isAutoExpanded', () => {
  it.each<[string, ExplorerNode, ExplorerFilter, boolean]>([
    ['no filter opens nothing', shop, inactiveFilter, false],
    ['a container with a loaded matching descendant opens', shop, filter('ord'), true],
    ['a folder with a matching child opens', tablesFolder, filter('ord'), true],
    ['a container without loaded children stays as it is', archive, filter('ord'), false],
    ['a container without matching children stays as it is', shop, filter('zzz'), false],
    ['a container whose own label holds the text keeps its own state', events, filter('ev'), false],
    ['a partitioned table opens through its preloaded partitions', events, filter('2024'), true],
    ['a switch alone opens every loaded container with a shown child', publicSchema, filter('', { functions: false }), true],
  ])('%s', (_case, container, applied, open) => {
    expect(isAutoExpanded(container, childrenMap, applied)).toBe(open);
  });

  // The group's row shows its cached list, which it gets when first opened: opening it by the
  // filter before that would show it open with nothing beneath.
  it.each<[string, ReadonlyMap<string, ExplorerNode[]>, boolean]>([
    ['a partition group never opened has no list to show and stays as it is', childrenMap, false],
    ['a partition group opened before opens', new Map([...childrenMap, [eventPartitions.id, [ev2024]]]), true],
  ])('%s', (_case, map, open) => {
    expect(filterMatcher(map, filter('2024'))(eventPartitions)).toBe(true);
    expect(isAutoExpanded(eventPartitions, map, filter('2024'))).toBe(open);
  });
});

describe('filterFromInput and filterApplyDelay', () => {
  const allOn = { tables: true, views: true, functions: true };
  it.each<[string, string, typeof allOn, ExplorerFilter]>([
    ['no text, all kinds: the shared inactive filter', '   ', allOn, inactiveFilter],
    ['text is trimmed and lower-cased', '  OrDers ', allOn, { active: true, q: 'orders', ...allOn }],
    ['a switch off makes it active without text', '', { ...allOn, views: false }, { active: true, q: '', ...allOn, views: false }],
  ])('%s', (_case, text, switches, expected) => {
    const applied = filterFromInput(text, switches);
    expect(applied).toEqual(expected);
    if (!expected.active) expect(applied).toBe(inactiveFilter);
  });

  it.each<[string, ExplorerFilter, ExplorerFilter, number]>([
    ['cleared text applies at once', inactiveFilter, filter('ord'), 0],
    ['only a switch changed applies at once', filter('ord', { views: false }), filter('ord'), 0],
    ['new text waits for the next keystroke', filter('orde'), filter('ord'), 120],
    ['first text waits too', filter('o'), inactiveFilter, 120],
  ])('%s', (_case, next, applied, delay) => {
    expect(filterApplyDelay(next, applied)).toBe(delay);
  });
});
