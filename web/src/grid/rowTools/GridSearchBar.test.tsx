// @vitest-environment jsdom
// The in-page search over the shown rows: which cells match and in what order, the count texts,
// moving with wrap-around, the current match after the rows change, and closing.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CellValue } from '../../lib/records';
import type { ShownRow } from '../shownRows';
import { GridSearchBar } from './GridSearchBar';
import type { SearchMatch } from './searchMatches';
import { useGridSearch, type GridSearch } from './useGridSearch';

afterEach(cleanup);

const shown = (index: number, values: CellValue[], inserted = false): ShownRow => ({
  key: inserted ? `__ins_${index}` : `[${index}]`,
  index,
  values,
  inserted,
  deleted: false,
});

const page = [shown(0, [1, 'Ada', null, 'hidden ada']), shown(1, [2, 'Bob', { city: 'Adana' }, null]), shown(2, [null, 'NULLABLE', 3.5, 'x'], true)];
const visible = [0, 1, 2];

let search: GridSearch;
let revealed: SearchMatch[];

function Harness({ rows, columns }: { rows: ShownRow[]; columns: number[] }) {
  search = useGridSearch({ rows, visibleColumns: columns });
  const { openBar } = search;
  useEffect(() => openBar(), [openBar]);
  return search.open ? <GridSearchBar {...search} onReveal={(match) => revealed.push(match)} /> : null;
}

function setup(rows = page, columns = visible) {
  revealed = [];
  const user = userEvent.setup();
  const view = render(<Harness rows={rows} columns={columns} />);
  return { user, ...view, input: () => screen.getByPlaceholderText<HTMLInputElement>('Search values in visible columns...') };
}

const cells = () => search.matches.map(({ rowIndex, colId }) => `${rowIndex}:${colId}`);
const count = () => document.querySelector('.grid-search-count')?.textContent;

describe('grid search matches', () => {
  it.each([
    ['the word null finds NULL cells, fetched rows then new rows', 'null', ['0:c2', '2:c0', '2:c1']],
    ['any case, within a row in visible column order', 'ADA', ['0:c1', '1:c2']],
    ['numbers by their text', '3.5', ['2:c2']],
    ['hidden columns are not searched', 'hidden', []],
  ])('%s', async (_case, text, expected) => {
    const { user, input } = setup();
    await user.type(input(), text);
    expect(cells()).toEqual(expected);
  });

  it('shows "No results" with Previous and Next disabled, and the count once something matches', async () => {
    const { user, input } = setup();
    expect(count()).toBeUndefined();
    await user.type(input(), 'zzz');
    expect(count()).toBe('No results');
    for (const name of ['Previous match', 'Next match']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    await user.clear(input());
    await user.type(input(), 'a');
    expect(count()).toBe(`1 / ${search.matches.length}`);
    expect((screen.getByRole('button', { name: 'Next match' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('grid search moves', () => {
  it('moves with Enter and Shift+Enter, wrapping, and reveals every move', async () => {
    const { user, input } = setup();
    await user.type(input(), 'null');
    expect(count()).toBe('1 / 3');
    revealed = [];
    await user.keyboard('{Enter}{Enter}{Enter}');
    expect(count()).toBe('1 / 3');
    await user.keyboard('{Shift>}{Enter}{/Shift}');
    expect(count()).toBe('3 / 3');
    expect(revealed.map(({ rowIndex, colId }) => `${rowIndex}:${colId}`)).toEqual(['2:c0', '2:c1', '0:c2', '2:c1']);
  });

  it('makes the first match current when the matches change, and keeps its place when they do not', async () => {
    const { user, input, rerender } = setup();
    await user.type(input(), 'null');
    await user.keyboard('{Enter}');
    expect(count()).toBe('2 / 3');

    rerender(<Harness rows={page.map((row) => ({ ...row, values: [...row.values] }))} columns={[...visible]} />);
    expect(count()).toBe('2 / 3');

    rerender(<Harness rows={page} columns={[1, 2]} />);
    expect(count()).toBe('1 / 2');
    expect(search.currentMatch).toEqual({ rowIndex: 0, colId: 'c2' });
    expect([search.cellState(0, 'c2'), search.cellState(2, 'c1'), search.cellState(2, 'c0')]).toEqual(['current', 'match', null]);
  });

  it('closes with Escape or the close button, clearing the text', async () => {
    const { user, input } = setup();
    await user.type(input(), 'Ada');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('search')).toBeNull();
    expect(search.text).toBe('');

    act(() => search.openBar());
    expect(input().value).toBe('');
    expect(document.activeElement).toBe(input());
    await user.type(input(), 'Bob');
    await user.click(screen.getByRole('button', { name: 'Close search' }));
    expect(search.open).toBe(false);
    expect(search.matches).toEqual([]);
  });
});
