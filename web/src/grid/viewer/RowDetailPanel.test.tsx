// @vitest-environment jsdom
// The JSON viewer on one row: filtering, the editor's commits and refusals, the order in which
// "Apply" hands edits back, dropping edits on another row, read-only rows and Copy as JSON.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CellValue } from '../../lib/records';
import { RowDetailPanel, type RowDetailPanelProps } from './RowDetailPanel';
import { column } from './columnFixture';

const columns = [
  column('id', 'integer', { is_primary_key: true, is_nullable: false }),
  column('name', 'varchar(3)'),
  column('age', 'int', { is_nullable: false }),
  column('meta', 'jsonb'),
  column('note', 'text'),
  column('balance', 'numeric(30,2)'),
];
const row: CellValue[] = [7, 'Ada', 30, { k: [1] }, null, '12345678901234567890.50'];

let changes: [number, CellValue][];
let copied: string | undefined;

beforeEach(() => {
  changes = [];
  copied = undefined;
});
afterEach(cleanup);

// userEvent installs a clipboard of its own; this one, installed after it, keeps the copied text.
function setupUser() {
  const user = userEvent.setup();
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: async (text: string) => void (copied = text) },
    configurable: true,
  });
  return user;
}

function renderPanel(props: Partial<RowDetailPanelProps> = {}) {
  const all: RowDetailPanelProps = {
    columns,
    row,
    rowIndex: 0,
    onClose: () => {},
    onCellChange: (colIdx, value) => changes.push([colIdx, value]),
    ...props,
  };
  const view = render(<RowDetailPanel {...all} />);
  return { ...view, rerenderWith: (next: Partial<RowDetailPanelProps>) => view.rerender(<RowDetailPanel {...all} {...next} />) };
}

const field = (name: string) => document.querySelector<HTMLElement>(`.json-field[data-column="${name}"]`)!;
const shownKeys = () => [...document.querySelectorAll<HTMLElement>('.json-field')].map((line) => line.dataset.column);
const applyButton = () => screen.queryByRole('button', { name: /^Apply/ });

async function edit(user: ReturnType<typeof setupUser>, name: string, text: string) {
  await user.dblClick(field(name).querySelector('.json-value')!);
  fireEvent.change(field(name).querySelector('textarea')!, { target: { value: text } });
  await user.keyboard('{Enter}');
}

describe('RowDetailPanel filter', () => {
  it.each([
    ['', ['id', 'name', 'age', 'meta', 'note', 'balance']],
    ['ADA', ['name']],
    ['null', ['note']],
    ['"k"', ['meta']],
    ['a 30', ['age']],
    ['  e  ', ['name', 'age', 'meta', 'note', 'balance']],
    ['nothing-here', []],
  ])('%j shows %j', async (filter, keys) => {
    const user = setupUser();
    renderPanel();
    if (filter !== '') await user.type(screen.getByPlaceholderText('Filter by key or value...'), filter);
    expect(shownKeys()).toEqual(keys);
    // Commas separate the shown lines only.
    const lines = [...document.querySelectorAll('.json-field')].map((line) => line.textContent!.endsWith(','));
    expect(lines).toEqual(keys.map((_, index) => index < keys.length - 1));
  });

  it('looks in the pending value and highlights the words in the key as text', async () => {
    const user = setupUser();
    renderPanel();
    await edit(user, 'name', 'Bob');
    await user.type(screen.getByPlaceholderText('Filter by key or value...'), 'bob NA');
    expect(shownKeys()).toEqual(['name']);
    expect(field('name').querySelector('mark')?.textContent).toBe('na');
    expect(field('name').querySelector('.json-key')?.textContent).toBe('"name"');
  });
});

describe('RowDetailPanel editing', () => {
  it('applies the pending edits in the order the fields were first edited, then empties them', async () => {
    const user = setupUser();
    renderPanel();
    await edit(user, 'meta', '{"k": 2}');
    await edit(user, 'name', 'Bob');
    expect(applyButton()?.textContent).toBe('Apply 2 edits');
    await edit(user, 'meta', '[]');
    await edit(user, 'age', '31');
    expect(field('name').className).toContain('json-field--pending');
    expect(field('name').querySelector('.json-value')?.textContent).toBe('"Bob"');

    await user.click(applyButton()!);
    expect(changes).toEqual([
      [3, '[]'],
      [1, 'Bob'],
      [2, 31],
    ]);
    expect(applyButton()).toBeNull();
  });

  it('records nothing for the start text and drops the edit when the row value comes back', async () => {
    const user = setupUser();
    renderPanel();
    await edit(user, 'name', 'Ada');
    await edit(user, 'note', '');
    expect(applyButton()).toBeNull();

    await edit(user, 'name', 'Bob');
    await edit(user, 'age', '31');
    expect(applyButton()?.textContent).toBe('Apply 2 edits');
    await edit(user, 'age', '30');
    expect(applyButton()?.textContent).toBe('Apply 1 edit');
    expect(field('age').className).not.toContain('json-field--pending');
  });

  it('keeps a refused commit open with its message until typing, and Escape closes without change', async () => {
    const user = setupUser();
    renderPanel();
    await edit(user, 'age', 'abc');
    expect(screen.getByRole('alert').textContent).toBe('Expected integer, got "abc"');
    expect(field('age').querySelector('textarea')?.getAttribute('aria-invalid')).toBe('true');
    // The error alone offers the discard button.
    expect(screen.getByRole('button', { name: 'Discard all changes' })).toBeTruthy();

    await user.type(field('age').querySelector('textarea')!, 'd');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.keyboard('{Escape}');
    expect(field('age').querySelector('textarea')).toBeNull();
    expect(field('age').querySelector('.json-value')?.textContent).toBe('30');
    expect(applyButton()).toBeNull();

    await edit(user, 'name', '😀😁😂🤣');
    expect(screen.getByRole('alert').textContent).toBe('Max length is 3, got 4');
  });

  it('commits on leaving the editor, but not after a refusal', async () => {
    const user = setupUser();
    renderPanel();
    await user.dblClick(field('name').querySelector('.json-value')!);
    await user.type(field('name').querySelector('textarea')!, '{Control>}a{/Control}Zed');
    await user.click(screen.getByPlaceholderText('Filter by key or value...'));
    await waitFor(() => expect(applyButton()?.textContent).toBe('Apply 1 edit'));

    await edit(user, 'age', 'x');
    await user.click(screen.getByPlaceholderText('Filter by key or value...'));
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    expect(screen.getByRole('alert').textContent).toBe('Expected integer, got "x"');
    expect(applyButton()?.textContent).toBe('Apply 1 edit');
  });

  it('sets NULL with the button or Ctrl+Shift+N on nullable fields only', async () => {
    const user = setupUser();
    renderPanel();
    await user.dblClick(field('name').querySelector('.json-value')!);
    await user.click(screen.getByRole('button', { name: 'NULL' }));
    expect(field('name').querySelector('.json-value')?.textContent).toBe('null');

    await user.dblClick(field('meta').querySelector('.json-value')!);
    await user.keyboard('{Control>}{Shift>}N{/Shift}{/Control}');
    expect(field('meta').querySelector('textarea')).toBeNull();
    await user.click(applyButton()!);
    expect(changes).toEqual([
      [1, null],
      [3, null],
    ]);

    await user.dblClick(field('age').querySelector('.json-value')!);
    expect(screen.queryByRole('button', { name: 'NULL' })).toBeNull();
    await user.keyboard('{Control>}{Shift>}N{/Shift}{/Control}');
    expect(field('age').querySelector('textarea')).not.toBeNull();
  });

  it('opens objects as indented JSON and keeps Shift+Enter as a line break', async () => {
    const user = setupUser();
    renderPanel();
    await user.dblClick(field('meta').querySelector('.json-value')!);
    const area = field('meta').querySelector('textarea')!;
    expect(area.value).toBe('{\n  "k": [\n    1\n  ]\n}');
    await user.type(area, '{Shift>}{Enter}{/Shift}');
    expect(area.value.endsWith('}\n')).toBe(true);
  });
});

describe('RowDetailPanel rows and read-only', () => {
  it.each([
    ['at another index', { rowIndex: 1 }],
    ['at the same index after a reload moved the rows', { rowKey: '[8]' }],
  ])('drops unapplied edits, the editor and its error when another row is shown %s', async (_case, shown) => {
    const user = setupUser();
    const { rerenderWith } = renderPanel({ rowKey: '[7]' });
    await edit(user, 'name', 'Bob');
    await edit(user, 'age', 'x');
    rerenderWith({ rowKey: '[7]', ...shown, row: [8, 'Cy', 40, null, null, null] });
    expect(applyButton()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('textarea')).toBeNull();
    expect(field('name').querySelector('.json-value')?.textContent).toBe('"Cy"');
  });

  it('drops unapplied edits when a column before them goes away, so none lands on the next column', async () => {
    const user = setupUser();
    const { rerenderWith } = renderPanel();
    await edit(user, 'meta', '{"k": 2}');
    const withoutName = columns.filter((shown) => shown.name !== 'name');
    rerenderWith({ columns: withoutName, row: row.filter((_, colIdx) => colIdx !== 1) });
    expect(applyButton()).toBeNull();
    expect(field('note').querySelector('.json-value')?.textContent).toBe('null');
  });

  it('does not edit primary keys, and nothing at all when read-only', async () => {
    const user = setupUser();
    const { rerenderWith } = renderPanel();
    const value = (name: string) => field(name).querySelector<HTMLElement>('.json-value')!;
    expect(value('id').title).toBe('Primary key — not editable');
    expect(value('name').title).toBe('Double-click to edit');
    await user.dblClick(value('id'));
    expect(document.querySelector('textarea')).toBeNull();

    await edit(user, 'name', 'Bob');
    rerenderWith({ readOnly: true });
    expect(applyButton()).toBeNull();
    expect(screen.getByTitle("This row can't be edited here").textContent).toBe(' Read-only');
    expect(value('name').title).toBe('Read-only');
    await user.dblClick(value('name'));
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('shows number-like texts of numeric columns bare', () => {
    renderPanel();
    const balance = field('balance').querySelector('.json-value')!;
    expect(balance.textContent).toBe('12345678901234567890.50');
    expect(balance.querySelector('.json-number')).not.toBeNull();
  });
});

describe('RowDetailPanel Copy as JSON', () => {
  it('copies the shown values with pending edits under unique names, indented by 2', async () => {
    const user = setupUser();
    renderPanel({
      columns: [column('id', 'integer'), column('id', 'text'), column('tags', 'jsonb')],
      row: [1, 'x', ['a']],
    });
    await edit(user, 'tags', '1');
    await user.click(screen.getByRole('button', { name: 'Copy as JSON' }));
    expect(copied).toBe('{\n  "id": 1,\n  "id_2": "x",\n  "tags": "1"\n}');
  });
});

describe('RowDetailPanel header', () => {
  it('discards pending edits and closes', async () => {
    const user = setupUser();
    const onClose = vi.fn();
    renderPanel({ onClose });
    await edit(user, 'name', 'Bob');
    await user.click(screen.getByRole('button', { name: 'Discard all changes' }));
    expect(applyButton()).toBeNull();
    expect(field('name').querySelector('.json-value')?.textContent).toBe('"Ada"');
    fireEvent.click(screen.getByRole('button', { name: 'Close JSON viewer' }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
