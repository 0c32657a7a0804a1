// @vitest-environment jsdom
// The roles view against a stand-in for the command bridge: what the form sends, the checks made
// before sending, and the list that only the latest load may replace.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { RoleInfo } from '../lib/records';
import type { MorvexShell } from '../lib/shell';

const role = (name: string, connection_limit = -1): RoleInfo => ({
  name,
  is_superuser: false,
  can_login: true,
  can_create_db: false,
  can_create_role: false,
  is_replication: false,
  connection_limit,
  valid_until: null,
  member_of: [],
});

const bridge = {
  calls: [] as { command: string; args: Record<string, unknown> }[],
  listings: [] as { release: (roles: RoleInfo[]) => void }[],
  failures: {} as Record<string, string>,
};

let RolesView: typeof import('./RolesView').RolesView;

beforeAll(async () => {
  window.__MORVEX_SHELL__ = {
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      bridge.calls.push({ command, args });
      if (bridge.failures[command]) return Promise.reject(bridge.failures[command]);
      if (command === 'list_roles') return new Promise((resolve) => bridge.listings.push({ release: resolve }));
      return Promise.resolve(null);
    },
  } as unknown as MorvexShell;
  // The command client looks the shell up once when it loads, so the view is loaded only now.
  ({ RolesView } = await import('./RolesView'));
});

beforeEach(() => {
  bridge.calls = [];
  bridge.listings = [];
  bridge.failures = {};
});

afterEach(cleanup);

const sent = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.args.request);
const roleNames = () => Array.from(document.querySelectorAll('td.role-name'), (cell) => cell.textContent);

async function shownWith(roles: RoleInfo[]) {
  render(<RolesView connectionId="c1" />);
  await act(async () => bridge.listings.shift()!.release(roles));
}

describe('RolesView', () => {
  it('asks for a name before sending anything, and creates a trimmed one with no password and no limit', async () => {
    await shownWith([]);
    expect(screen.getByText('No roles found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Create Role' }));
    const form = within(document.querySelector('.role-form') as HTMLElement);
    fireEvent.change(form.getByPlaceholderText('role_name'), { target: { value: '   ' } });
    fireEvent.click(form.getByRole('button', { name: 'Create' }));
    expect(form.getByRole('alert').textContent).toBe('Name is required');
    expect(sent('create_role')).toEqual([]);

    fireEvent.change(form.getByPlaceholderText('role_name'), { target: { value: ' app ' } });
    fireEvent.click(form.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(document.querySelector('.role-form')).toBeNull());
    expect(sent('create_role')).toEqual([
      {
        connection_id: 'c1',
        name: 'app',
        password: null,
        is_superuser: false,
        can_login: false,
        can_create_db: false,
        can_create_role: false,
        connection_limit: -1,
        valid_until: null,
      },
    ]);
  });

  it.each<[string, string | null, number]>([
    ['left untouched', null, 10],
    ['cleared', '', -1],
  ])('edits a role whose limit is 10 with the field %s, keeping the password', async (_case, limitText, limit) => {
    await shownWith([role('app', 10)]);
    expect(document.querySelector('td.role-limit')?.textContent).toBe('10');
    fireEvent.click(screen.getByRole('button', { name: 'Edit role app' }));
    const form = within(document.querySelector('.role-form') as HTMLElement);
    if (limitText !== null) fireEvent.change(form.getByPlaceholderText('-1'), { target: { value: limitText } });
    fireEvent.click(form.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(sent('alter_role')).toHaveLength(1));
    const [request] = sent('alter_role') as Record<string, unknown>[];
    expect('password' in request).toBe(false);
    expect(request.connection_limit).toBe(limit);
  });

  it('shows a refused create in the form and a refused drop in the confirmation', async () => {
    await shownWith([role('app')]);
    expect(document.querySelector('td.role-limit')?.textContent).toBe('∞');
    bridge.failures.create_role = 'Roles are not supported in SQLite';
    fireEvent.click(screen.getByRole('button', { name: 'Create Role' }));
    const form = within(document.querySelector('.role-form') as HTMLElement);
    fireEvent.change(form.getByPlaceholderText('role_name'), { target: { value: 'x' } });
    fireEvent.click(form.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(form.getByRole('alert').textContent).toBe('Roles are not supported in SQLite'));
    fireEvent.click(form.getByRole('button', { name: 'Cancel' }));

    bridge.failures.drop_role = 'role "app" cannot be dropped';
    fireEvent.click(screen.getByRole('button', { name: 'Drop role app' }));
    fireEvent.click(screen.getByRole('button', { name: 'Drop' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(`Couldn't drop role "app": role "app" cannot be dropped`));
  });

  it('applies only the latest load when two answer in reverse order', async () => {
    const { rerender } = render(<RolesView connectionId="c1" />);
    rerender(<RolesView connectionId="c2" />);
    expect(bridge.calls.map((call) => call.args.connectionId)).toEqual(['c1', 'c2']);
    const [older, newer] = bridge.listings;
    await act(async () => newer.release([role('newer')]));
    await act(async () => older.release([role('older')]));
    expect(roleNames()).toEqual(['newer']);
  });
});
