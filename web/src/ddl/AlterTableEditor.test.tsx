// @vitest-environment jsdom
// The alter-table editor over a stand-in command bridge: what it counts and marks while the user
// edits, the request one apply sends, a refusal (which reloads the table's views too), and Discard.
// The real backend is driven by the browser suite.
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { columnInfo } from '../../tests/fixtures/catalogRecords';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};
let AlterTableEditor: typeof import('./AlterTableEditor').AlterTableEditor;
let alterDraftStore: typeof import('./alterDraftStore').alterDraftStore;
let connectionStore: typeof import('../lib/connectionStore').connectionStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads, so the editor is loaded only now.
  ({ AlterTableEditor } = await import('./AlterTableEditor'));
  ({ alterDraftStore } = await import('./alterDraftStore'));
  ({ connectionStore } = await import('../lib/connectionStore'));
});

beforeEach(() => {
  calls.length = 0;
  answers = { alter_table: () => null };
  alterDraftStore.setState({ drafts: {} });
  connectionStore.setState({ ...connectionStore.getInitialState(), connections: [connectionRecord('c1', { db_type: 'postgres' })] }, true);
});
afterEach(cleanup);

const column = columnInfo;

const columns = [column('id', { is_primary_key: true, is_nullable: false }), column('qty')];

function open(variant: 'modal' | 'inline' = 'modal') {
  const onSaved = vi.fn();
  const onDiscard = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(
    <AlterTableEditor
      connectionId="c1"
      database="shop"
      schema="public"
      tableName="orders"
      initialColumns={columns}
      variant={variant}
      onSaved={onSaved}
      onDiscard={onDiscard}
    />,
  );
  return { user, onSaved, onDiscard };
}

const counts = () => Array.from(document.querySelectorAll('.ate-count'), (badge) => badge.textContent);
const sentOperations = () => calls.filter((call) => call.command === 'alter_table').map((call) => (call.args.request as { operations: unknown }).operations);

describe('the alter-table editor', () => {
  it('counts named changes only, and sends the table rename, then the column rename, then the rest', async () => {
    const { user, onSaved } = open();
    await user.dblClick(screen.getByText('qty'));
    await user.type(screen.getByRole('textbox', { name: 'Rename column qty' }), '{Control>}a{/Control}amount{Enter}');
    await user.click(screen.getByRole('checkbox', { name: 'amount nullable' }));
    await user.click(screen.getByRole('button', { name: 'Add Column' }));
    await user.click(screen.getByRole('button', { name: 'Add Column' }));
    await user.type(screen.getByRole('textbox', { name: 'New column 2 name' }), ' note ');
    const tableName = screen.getByRole('textbox', { name: 'Table Name' });
    await user.clear(tableName);
    expect(tableName).toHaveProperty('value', 'orders');
    await user.type(tableName, ' s');
    expect(counts()).toEqual(['2 existing columns', '1 modified', '4 pending changes']);
    expect(within(document.querySelector('[data-column="qty"]')!).getByText('Modified')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Apply Changes' }));
    expect(sentOperations()).toEqual([
      [
        { op: 'rename_table', new_name: 'orders s' },
        { op: 'rename_column', old_name: 'qty', new_name: 'amount' },
        { op: 'set_nullable', column_name: 'amount', nullable: false },
        { op: 'add_column', column: { name: 'note', data_type: 'text', is_nullable: true, is_primary_key: false, default_value: null } },
      ],
    ]);
    expect(onSaved).toHaveBeenCalledOnce();
    expect(alterDraftStore.getState().drafts).toEqual({});
    expect(connectionStore.getState().schemaVersions).toEqual({ c1: 1 });
  });

  it('shows a refusal unchanged and keeps the draft; a blank table name is no change to apply', async () => {
    answers.alter_table = () => {
      throw 'error returned from database: column "qty" contains null values';
    };
    const { user, onSaved } = open();
    await user.click(screen.getByRole('button', { name: 'Drop column qty' }));
    await user.click(screen.getByRole('button', { name: 'Apply Changes' }));
    expect(screen.getByRole('alert').textContent).toBe('error returned from database: column "qty" contains null values');
    expect(onSaved).not.toHaveBeenCalled();
    expect(alterDraftStore.getState().getDraft('c1:shop:public:orders')?.operations).toEqual([{ op: 'drop_column', column_name: 'qty' }]);
    // Part of a failed change may have been applied, so the explorer and the table's views reload.
    expect(connectionStore.getState().schemaVersions).toEqual({ c1: 1 });
    expect(Object.keys(connectionStore.getState().tableDataVersions)).toHaveLength(1);

    await user.click(screen.getByRole('button', { name: 'Undo drop of column qty' }));
    await user.type(screen.getByRole('textbox', { name: 'Table Name' }), '{Control>}a{/Control}  ');
    await user.click(screen.getByRole('button', { name: 'Apply Changes' }));
    expect(screen.getByRole('alert').textContent).toBe('No changes to apply');
    expect(sentOperations()).toHaveLength(1);
  });

  it("after an applied table rename, moves what was not applied to the renamed table's draft and shows the prose alone", async () => {
    answers.alter_table = () => {
      throw 'alter_partially_applied:{"applied":1}\nColumn qty not found. The changes before the failing one were applied: rename the table to `orders2`; the failing one and the later ones were not.';
    };
    const { user, onSaved } = open();
    await user.click(screen.getByRole('button', { name: 'Drop column qty' }));
    await user.type(screen.getByRole('textbox', { name: 'Table Name' }), '{Control>}a{/Control}orders2');
    await user.click(screen.getByRole('button', { name: 'Apply Changes' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'Column qty not found. The changes before the failing one were applied: rename the table to `orders2`; the failing one and the later ones were not.',
    );
    expect(onSaved).not.toHaveBeenCalled();
    expect(alterDraftStore.getState().drafts).toEqual({
      'c1:shop:public:orders2': {
        tableNameLocal: 'orders2',
        operations: [{ op: 'drop_column', column_name: 'qty' }],
        pendingNewColumns: [],
        showPreview: false,
        columnFilter: '',
      },
    });
  });

  it('previews in the order sent, as text, and Escape leaves a field without recording it', async () => {
    const { user } = open('inline');
    await user.dblClick(screen.getByText('qty'));
    await user.type(screen.getByRole('textbox', { name: 'Rename column qty' }), 'x{Escape}');
    expect(screen.getByText('qty')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Preview SQL' }));
    expect(document.querySelector('.ate-preview-sql')?.textContent).toBe('-- No changes');
    await user.click(screen.getByRole('button', { name: 'Drop column qty' }));
    await user.dblClick(screen.getByText('qty'));
    await user.type(screen.getByRole('textbox', { name: 'Rename column qty' }), '{Control>}a{/Control}<b>q</b>{Enter}');
    expect(document.querySelector('.ate-preview-sql')?.textContent).toBe(
      ['ALTER TABLE "public"."orders" RENAME COLUMN "qty" TO "<b>q</b>";', 'ALTER TABLE "public"."orders" DROP COLUMN "<b>q</b>";'].join('\n'),
    );
    expect(document.querySelector('.ate-preview b')).toBeNull();
  });

  it('Discard clears the draft', async () => {
    const { user, onDiscard } = open('inline');
    await user.click(screen.getByRole('button', { name: 'Drop column qty' }));
    await act(async () => user.click(screen.getByRole('button', { name: 'Discard' })));
    expect(onDiscard).toHaveBeenCalledOnce();
    expect(alterDraftStore.getState().drafts).toEqual({});
  });
});
