// @vitest-environment jsdom
// The explorer sidebar with the real connection, tab and toast stores and its own real tree store,
// over a stand-in command bridge that answers a small SQLite-like catalog (the browser suite drives
// the real backend): its states, connecting from the tree, the connection buttons, the SSH badge,
// the filter's typing delay and when it rereads the catalog by itself.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringBridge, type BridgeAnswer, type BridgeArgs } from '../../tests/fixtures/answeringBridge';
import { connectionRecord } from '../../tests/fixtures/connectionRecord';
import type { ConnectionConfig } from '../lib/records';

const calls: { command: string; args: BridgeArgs }[] = [];
let answers: Record<string, BridgeAnswer> = {};

let ExplorerSidebar: typeof import('./ExplorerSidebar').ExplorerSidebar;
let connectionStore: typeof import('../lib/connectionStore').connectionStore;
let toastStore: typeof import('../lib/toastStore').toastStore;

beforeAll(async () => {
  installAnsweringBridge(calls, () => answers);
  // The command client looks the shell up once when it loads.
  ({ ExplorerSidebar } = await import('./ExplorerSidebar'));
  ({ connectionStore } = await import('../lib/connectionStore'));
  ({ toastStore } = await import('../lib/toastStore'));
  // Loaded up front, as the page's idle prefetch does: transformed in the middle of a test, the
  // dialog's chunk would take longer than a find waits.
  await (await import('../shell/dialogChunks')).loadDialogChunks();
});

const table = (name: string, table_type = 'BASE TABLE') => ({ name, schema: 'main', table_type });

const catalog: Record<string, BridgeAnswer> = {
  connect: () => null,
  disconnect: () => null,
  delete_connection: () => null,
  list_databases: () => [{ name: 'main' }],
  list_schemas: () => [{ name: 'main' }],
  list_tables: () => [table('customers'), table('orders'), table('recent_orders', 'VIEW')],
  list_functions: () => [],
};

beforeEach(() => {
  calls.length = 0;
  answers = { ...catalog };
  connectionStore.setState(connectionStore.getInitialState(), true);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const toast of toastStore.getState().toasts) toastStore.getState().removeToast(toast.id);
});

const shop = connectionRecord('shop', { name: 'Shop', db_type: 'sqlite', database: '/data/shop.db' });
const spare = connectionRecord('spare', { name: 'Spare', db_type: 'sqlite', database: '/data/spare.db' });

function show(connections: ConnectionConfig[], open: string[] = [], loaded = true) {
  connectionStore.setState({ connections, activeConnections: new Set(open), connectionsLoaded: loaded });
  const onAddConnection = vi.fn();
  render(<ExplorerSidebar onAddConnection={onAddConnection} />);
  return { onAddConnection };
}

const row = (name: string) => screen.getByRole('treeitem', { name });
const rows = () => screen.queryAllByRole('treeitem').map((element) => element.getAttribute('aria-label'));
const sent = (command: string) => calls.filter((call) => call.command === command);
const toasts = () => toastStore.getState().toasts.map(({ type, message }) => [type, message]);

/** Lets the page's pending promises and zero-delay timers run. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function openTables() {
  fireEvent.doubleClick(row('Shop'));
  await screen.findByRole('treeitem', { name: 'Tables' });
  fireEvent.click(row('Tables'));
  await screen.findByRole('treeitem', { name: 'orders' });
}

describe('before there is a tree', () => {
  it.each([
    ['while the list loads', false, 'Loading connections…'],
    ['once loaded without connections', true, 'No connections yet'],
  ])('%s it shows only the state line, no filter box', (_case, loaded, text) => {
    const { onAddConnection } = show([], [], loaded);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Filter objects' })).toBeNull();
    expect(screen.queryByRole('tree')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'New connection' }));
    expect(onAddConnection).toHaveBeenCalledTimes(1);
  });

  it('offers "Add Connection" once loaded without connections', () => {
    const { onAddConnection } = show([]);
    fireEvent.click(screen.getByRole('button', { name: 'Add Connection' }));
    expect(onAddConnection).toHaveBeenCalledTimes(1);
  });
});

describe('connecting from the tree', () => {
  it('opens one connection at a time, then expands it on its only database', async () => {
    let finish: () => void = () => undefined;
    answers.connect = () => new Promise<null>((resolve) => (finish = () => resolve(null)));
    show([shop, spare]);
    fireEvent.doubleClick(row('Shop'));
    fireEvent.doubleClick(row('Spare'));
    await settle();
    expect(sent('connect').map((call) => (call.args.config as ConnectionConfig).id)).toEqual(['shop']);
    expect(row('Shop').querySelector('.spin')).not.toBeNull();

    await act(async () => finish());
    await screen.findByRole('treeitem', { name: 'Functions' });
    expect(rows()).toEqual(['Shop', 'main', 'Tables', 'Views', 'Functions', 'Spare']);
    expect(row('Shop').querySelector('.spin')).toBeNull();
    expect(screen.getByRole('button', { name: 'Disconnect Shop' })).toBeTruthy();
  });

  it('shows a failure as one toast in the connection error wording and leaves the row closed', async () => {
    answers.connect = () => {
      throw 'Failed to open SQLite database at /data/shop.db: unable to open database file';
    };
    show([shop]);
    fireEvent.doubleClick(row('Shop'));
    await settle();
    expect(toasts()).toEqual([['error', 'Couldn\'t connect to "Shop". Failed to open SQLite database at /data/shop.db: unable to open database file']]);
    expect(row('Shop').getAttribute('aria-expanded')).toBeNull();
    expect(screen.getByRole('button', { name: 'Connect Shop' })).toBeTruthy();
  });

  it('stays silent when the user cancels the tunnel password question', async () => {
    const tunnelled = connectionRecord('tunnel', { name: 'Tunnel', ssh_enabled: true, ssh_prompt_passphrase: true });
    show([tunnelled]);
    fireEvent.click(screen.getByRole('button', { name: 'Connect Tunnel' }));
    await settle();
    const prompt = connectionStore.getState().pendingPassphrasePrompt!;
    await act(async () => prompt.reject(new Error('Passphrase prompt cancelled')));
    await settle();
    expect(toasts()).toEqual([]);
    expect(sent('connect')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Connect Tunnel' })).toBeTruthy();
  });
});

describe('the connection buttons', () => {
  it('report a failed disconnect in one toast', async () => {
    answers.disconnect = () => {
      throw 'connection reset';
    };
    show([shop], ['shop']);
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect Shop' }));
    await settle();
    expect(toasts()).toEqual([['error', 'Couldn\'t disconnect "Shop": connection reset']]);
  });

  it('delete only after the confirmation, which keeps a failure inside it', async () => {
    answers.delete_connection = () => {
      throw 'disk full';
    };
    show([shop, spare]);
    fireEvent.click(screen.getByRole('button', { name: 'Delete Shop' }));
    const question = screen.getByRole('alertdialog', { name: 'Delete Connection' });
    expect(within(question).getByText('Delete "Shop"? This action cannot be undone.')).toBeTruthy();
    fireEvent.click(within(question).getByRole('button', { name: 'Delete' }));
    expect(await within(question).findByRole('alert')).toHaveProperty('textContent', 'Couldn\'t delete connection "Shop": disk full');
    expect(rows()).toEqual(['Shop', 'Spare']);

    answers.delete_connection = () => null;
    fireEvent.click(within(question).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(rows()).toEqual(['Spare']);
    expect(sent('delete_connection').map((call) => call.args)).toEqual([{ connectionId: 'shop' }, { connectionId: 'shop' }]);
  });

  it.each([
    ['"Edit"', () => fireEvent.click(screen.getByRole('button', { name: 'Edit Shop' })), 'Edit Connection', 'Shop'],
    [
      'the menu\'s "Duplicate Connection"',
      () => {
        fireEvent.contextMenu(row('Shop'));
        fireEvent.click(screen.getByRole('menuitem', { name: 'Duplicate Connection' }));
      },
      'Duplicate Connection',
      'Shop (copy)',
    ],
  ])('open the connection dialog on the saved record through %s', async (_case, open, title, name) => {
    show([shop]);
    open();
    const dialog = await screen.findByRole('dialog', { name: title });
    expect(within(dialog).getByDisplayValue(name)).toBeTruthy();
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Cancel' })[0]);
    expect(screen.queryByRole('dialog', { name: title })).toBeNull();
  });

  it.each([
    ['closed, without user, host and port', {}, [], 'Will tunnel through ssh@bastion:22', true],
    ['open', { ssh_user: 'deploy', ssh_host: 'jump.example', ssh_port: 2222 }, ['tunnel'], 'Tunneled through deploy@jump.example:2222', false],
  ])('show the SSH badge of a connection %s', (_case, fields, open, tooltip, idle) => {
    const tunnelled = connectionRecord('tunnel', { name: 'Tunnel', ssh_enabled: true, ssh_user: '', ssh_host: '', ssh_port: 0, ...fields });
    show([tunnelled], open);
    const badge = screen.getByRole('img', { name: 'SSH tunnel' });
    expect(badge.getAttribute('title')).toBe(tooltip);
    expect(badge.classList.contains('tree-conn-ssh-badge--idle')).toBe(idle);
  });
});

describe('the filter box', () => {
  it('applies typed text 120 ms after the last keystroke and a cleared text at once', async () => {
    show([shop]);
    await openTables();
    vi.useFakeTimers();
    const box = screen.getByRole('textbox', { name: 'Filter objects' });
    fireEvent.change(box, { target: { value: 'or' } });
    await act(async () => vi.advanceTimersByTimeAsync(100));
    fireEvent.change(box, { target: { value: 'ord' } });
    await act(async () => vi.advanceTimersByTimeAsync(119));
    expect(rows()).toContain('customers');
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(rows()).toEqual(['Shop', 'main', 'Tables', 'orders']);

    fireEvent.change(box, { target: { value: '' } });
    expect(rows()).toEqual(['Shop', 'main', 'Tables', 'customers', 'orders', 'Views', 'Functions']);
  });
});

describe('rereading the catalog by itself', () => {
  it('on window focus at most every 5 seconds, and every 30 seconds while a connection is open', async () => {
    vi.useFakeTimers();
    const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
    show([shop]);
    const connectedAt = Date.now();
    fireEvent.doubleClick(row('Shop'));
    await advance(100);
    fireEvent.click(row('Tables'));
    await advance(0);
    expect(rows()).toEqual(['Shop', 'main', 'Tables', 'customers', 'orders', 'Views', 'Functions']);
    const reads = () => sent('list_databases').length;
    expect(reads()).toBe(1);

    const focusAfter = async (ms: number) => {
      await advance(ms);
      window.dispatchEvent(new Event('focus'));
      await advance(0);
    };
    await focusAfter(0);
    expect(reads()).toBe(2);
    await focusAfter(4000);
    expect(reads()).toBe(2);
    await focusAfter(1000);
    expect(reads()).toBe(3);

    // Polling started with the connection, without a run of its own at that moment.
    await advance(connectedAt + 29_900 - Date.now());
    expect(reads()).toBe(3);
    await advance(200);
    expect(reads()).toBe(4);
    // Every refresh walked the open folders too, and found nothing new.
    expect(sent('list_tables').length).toBe(4);
  });
});

describe('folders', () => {
  const grouped = (id: string, group: string | null) => connectionRecord(id, { name: id.toUpperCase(), group });
  const saves = () => sent('save_connection').map((call) => [(call.args.config as ConnectionConfig).id, (call.args.config as ConnectionConfig).group]);

  beforeEach(() => {
    answers.save_connection = () => null;
    localStorage.clear();
  });

  it('keeps the new-folder row open with the focus in it when the name is taken', () => {
    show([grouped('a', 'Prod')]);
    fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
    const input = screen.getByRole('textbox', { name: 'New folder name' });
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: ' prod ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(toasts()).toEqual([['error', 'A folder named "prod" already exists.']]);
    expect(document.activeElement).toBe(input);

    fireEvent.change(input, { target: { value: 'Staging' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create folder' }));
    expect(screen.queryByRole('textbox', { name: 'New folder name' })).toBeNull();
    expect(rows()).toEqual(['Prod folder', 'A', 'Staging folder', 'Empty folder. Drag connections here']);
    expect(localStorage.getItem('morvex-empty-folders')).toBe('["Staging"]');
  });

  it.each([
    ['Escape', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Escape' }), [], 'Prod folder'],
    [
      'leaving the input',
      (input: HTMLElement) => fireEvent.blur(input),
      [
        ['a', 'Live'],
        ['b', 'Live'],
      ],
      null,
    ],
  ])('renames on F2, ended by %s', async (_case, end, saved, focused) => {
    show([grouped('a', 'Prod'), grouped('b', 'prod')]);
    const header = row('Prod folder');
    header.focus();
    fireEvent.keyDown(header, { key: 'F2' });
    const input = screen.getByRole('textbox', { name: 'Rename folder Prod' });
    fireEvent.change(input, { target: { value: 'Live' } });
    end(input);
    await settle();
    expect(saves()).toEqual(saved);
    expect(screen.queryByRole('textbox', { name: 'Rename folder Prod' })).toBeNull();
    if (focused) expect(document.activeElement?.getAttribute('aria-label')).toBe(focused);
  });

  it('deletes a folder from its menu without asking, and moves a connection through "Move to"', async () => {
    show([grouped('a', 'Prod'), grouped('b', 'Prod'), grouped('c', 'Zeta')]);
    fireEvent.contextMenu(row('Prod folder'));
    fireEvent.click(within(screen.getByRole('menu', { name: 'Prod folder actions' })).getByRole('menuitem', { name: 'Delete Folder' }));
    await settle();
    expect(saves()).toEqual([
      ['a', null],
      ['b', null],
    ]);
    expect(rows()).toEqual(['Zeta folder', 'C', 'A', 'B']);

    fireEvent.contextMenu(row('A'));
    const menu = screen.getByRole('menu', { name: 'A actions' });
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Move to' }));
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Zeta' }));
    await settle();
    expect(saves().at(-1)).toEqual(['a', 'Zeta']);
    expect(rows()).toEqual(['Zeta folder', 'A', 'C', 'B']);
  });
});
