// @vitest-environment jsdom
// The create-table dialog over a stand-in command bridge (the browser suite creates real tables): the
// rows it proposes per kind, its refusals, the preview, the request it sends, a refusal of the
// backend, and when it may close.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { DbType } from '../lib/records';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

let CreateTableDialog: typeof import('./CreateTableDialog').CreateTableDialog;
let connectionStore: typeof import('../lib/connectionStore').connectionStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads.
  ({ CreateTableDialog } = await import('./CreateTableDialog'));
  ({ connectionStore } = await import('../lib/connectionStore'));
});

beforeEach(() => {
  calls.length = 0;
  answers = { create_table: () => null };
  // jsdom lays nothing out; where the preview scrolls to is checked in the browser suite.
  Element.prototype.scrollTo = () => undefined;
});

afterEach(() => {
  cleanup();
});

function open(kind: DbType) {
  connectionStore.setState({ connections: [connectionRecord('c1', { db_type: kind })] });
  const closed: string[] = [];
  render(<CreateTableDialog connectionId="c1" database="shop" schema="public" onClose={() => closed.push('close')} onCreated={() => closed.push('created')} />);
  const dialog = screen.getByRole('dialog', { name: 'Create Table' });
  const field = (name: string) => within(dialog).getByRole('textbox', { name }) as HTMLInputElement;
  const button = (name: string) => within(dialog).getByRole('button', { name }) as HTMLButtonElement;
  const type = (label: string, text: string) => fireEvent.change(field(label), { target: { value: text } });
  return { dialog, closed, field, button, type, tableName: field('Table Name') };
}

const createCalls = () => calls.filter(({ command }) => command === 'create_table').map(({ args }) => args.request);

describe('the rows proposed', () => {
  it.each<[DbType, string, boolean]>([
    ['postgres', 'serial', true],
    ['sqlite', 'INTEGER', true],
    ['mssql', 'INT IDENTITY(1,1)', true],
    ['cassandra', 'uuid', false],
  ])('on %s: an id key of type %s; Nullable and Default offered: %s', (kind, idType, constraints) => {
    const { dialog, tableName } = open(kind);
    expect(document.activeElement).toBe(tableName);
    expect((within(dialog).getByRole('combobox', { name: 'Type of id' }) as HTMLSelectElement).value).toBe(idType);
    expect(within(dialog).getByRole('checkbox', { name: 'id primary key' })).toHaveProperty('checked', true);
    const header = Array.from(dialog.querySelectorAll('.ct-header span'), (cell) => cell.textContent);
    expect(header).toEqual(constraints ? ['Name', 'Type', 'Nullable', 'PK', 'Default', ''] : ['Name', 'Type', 'PK', '']);
    expect(within(dialog).queryByRole('checkbox', { name: 'id nullable' }) !== null).toBe(constraints);
    expect(within(dialog).queryByRole('textbox', { name: 'column 2 default value' }) !== null).toBe(constraints);
  });
});

describe('refusals', () => {
  it('asks for a table name first, marks the field and focuses it', () => {
    const { dialog, button, tableName } = open('postgres');
    button('Remove column id').focus();
    fireEvent.click(button('Create Table'));
    expect(within(dialog).getByRole('alert').textContent).toBe('Table name is required');
    expect(tableName.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(tableName);
    expect(createCalls()).toEqual([]);

    fireEvent.change(tableName, { target: { value: 'o' } });
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(tableName.getAttribute('aria-invalid')).toBeNull();
    fireEvent.change(tableName, { target: { value: ' ' } });
    expect(within(dialog).getByRole('alert').textContent).toBe('Table name is required');
  });

  it('names an unnamed row with a type of its own, then announces it once an attempt was made', () => {
    const { dialog, button } = open('postgres');
    fireEvent.click(button('Create Table'));
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Type of column 2' }), { target: { value: 'integer' } });
    const message = 'Column 2 has no name — name it or remove the row';
    expect(within(dialog).getByText(message).getAttribute('role')).toBe('alert');
    expect(within(dialog).getByRole('textbox', { name: 'Column 2 name' }).getAttribute('aria-invalid')).toBe('true');
    expect(within(dialog).getByRole('group', { name: 'Columns' }).getAttribute('aria-describedby')).toBe(within(dialog).getByText(message).id);
    expect(button('Create Table').disabled).toBe(true);
  });

  it('marks both rows of one name in different capitals and lists both spellings', () => {
    const { dialog, type, button } = open('postgres');
    type('Column 2 name', 'ID');
    const message = within(dialog).getByText('Duplicate column name: id, ID');
    expect(message.getAttribute('role')).toBeNull();
    expect(
      [1, 2].map((n) =>
        within(dialog)
          .getByRole('textbox', { name: `Column ${n} name` })
          .getAttribute('aria-invalid'),
      ),
    ).toEqual(['true', 'true']);
    expect(button('Create Table').disabled).toBe(true);
  });

  it('keeps the last row', () => {
    const { button } = open('postgres');
    fireEvent.click(button('Remove column column 2'));
    expect(button('Remove column id').disabled).toBe(true);
  });
});

describe('the preview and the request', () => {
  it('shows and sends the named rows only, trimmed; the preview is text', async () => {
    const { dialog, closed, type, button } = open('postgres');
    type('Table Name', ' <img src=x onerror=alert(1)> ');
    fireEvent.click(button('Add Column'));
    type('Column 3 name', ' note ');
    type('note default value', "'-'");
    fireEvent.click(button('Preview SQL'));
    expect(button('Hide SQL').getAttribute('aria-pressed')).toBe('true');
    expect(dialog.querySelector('.ct-preview')?.textContent).toBe(
      'CREATE TABLE "public"."<img src=x onerror=alert(1)>" (\n    "id" serial NOT NULL,\n    "note" text DEFAULT \'-\',\n    PRIMARY KEY ("id")\n);',
    );
    expect(document.querySelector('img')).toBeNull();

    fireEvent.click(button('Create Table'));
    await vi.waitFor(() => expect(closed).toEqual(['created', 'close']));
    expect(createCalls()).toEqual([
      {
        connection_id: 'c1',
        database: 'shop',
        schema: 'public',
        table_name: '<img src=x onerror=alert(1)>',
        columns: [
          { name: 'id', data_type: 'serial', is_nullable: false, is_primary_key: true, default_value: null },
          { name: 'note', data_type: 'text', is_nullable: true, is_primary_key: false, default_value: "'-'" },
        ],
      },
    ]);
  });

  it('asks for a column when every row is blank', () => {
    const { dialog, type, button } = open('postgres');
    type('Table Name', 't');
    fireEvent.click(button('Remove column id'));
    fireEvent.click(button('Create Table'));
    expect(within(dialog).getByRole('alert').textContent).toBe('At least one column is required');
    expect(createCalls()).toEqual([]);
  });

  it("shows the backend's refusal unchanged and keeps every field for a retry", async () => {
    let refuse: (text: string) => void = () => undefined;
    answers.create_table = () => new Promise((_resolve, reject) => (refuse = reject));
    const { dialog, closed, type, button, tableName } = open('postgres');
    type('Table Name', 'orders');
    type('Column 2 name', 'qty');
    fireEvent.click(button('Create Table'));
    await vi.waitFor(() => expect(button('Cancel').disabled).toBe(true));
    expect(dialog.getAttribute('aria-busy')).toBe('true');
    refuse('relation "orders" already exists');
    await vi.waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('relation "orders" already exists'));
    expect(closed).toEqual([]);
    expect(tableName.value).toBe('orders');
    expect((within(dialog).getByRole('textbox', { name: 'Column 2 name' }) as HTMLInputElement).value).toBe('qty');
    expect(button('Create Table').disabled).toBe(false);
  });
});

describe('closing', () => {
  const clickOverlay = () => {
    const overlay = document.querySelector('.dialog-overlay')!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
  };

  it('closes on an overlay click while untouched, not once a table name is typed', () => {
    const first = open('postgres');
    clickOverlay();
    expect(first.closed).toEqual(['close']);
    cleanup();
    const second = open('postgres');
    second.type('Table Name', 'orders');
    clickOverlay();
    expect(second.closed).toEqual([]);
    fireEvent.click(second.button('Close'));
    expect(second.closed).toEqual(['close']);
  });
});
