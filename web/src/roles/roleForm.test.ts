import { describe, expect, it } from 'vitest';
import type { RoleInfo } from '../lib/records';
import { alterRoleRequest, createRoleRequest, emptyRoleForm, limitFromInput, roleFormFromRole } from './roleForm';

const role: RoleInfo = {
  name: 'app',
  is_superuser: false,
  can_login: true,
  can_create_db: false,
  can_create_role: false,
  is_replication: false,
  connection_limit: 10,
  valid_until: null,
  member_of: [],
};

describe('the role form', () => {
  it('creates a trimmed name with no password when it is empty, and -1 for no limit', () => {
    expect(createRoleRequest('c1', { ...emptyRoleForm, name: '  app  ' })).toEqual({
      connection_id: 'c1',
      name: 'app',
      password: null,
      is_superuser: false,
      can_login: false,
      can_create_db: false,
      can_create_role: false,
      connection_limit: -1,
      valid_until: null,
    });
    expect(createRoleRequest('c1', { ...emptyRoleForm, name: 'a', password: ' s3 ' }).password).toBe(' s3 ');
  });

  it('leaves the password out of an edit when the field is empty', () => {
    const form = roleFormFromRole(role);
    expect(form.password).toBe('');
    expect('password' in alterRoleRequest('c1', role, form)).toBe(false);
    expect(alterRoleRequest('c1', role, { ...form, password: 'new' }).password).toBe('new');
    expect(alterRoleRequest('c1', role, form).connection_limit).toBe(10);
    expect(alterRoleRequest('c1', role, { ...form, connection_limit: limitFromInput('') }).connection_limit).toBe(-1);
  });

  it.each<[string, number]>([
    ['', -1],
    ['5', 5],
    ['-1', -1],
    ['abc', 0],
  ])('reads the limit field %j as %s', (text, limit) => {
    expect(limitFromInput(text)).toBe(limit);
  });
});
