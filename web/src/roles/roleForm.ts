// The role form's values and the requests it becomes. Invariant: an edit never sends a password
// that was left empty, so an empty field keeps the role's current password.
import type { RoleInfo } from '../lib/records';

export interface RoleForm {
  name: string;
  password: string;
  is_superuser: boolean;
  can_login: boolean;
  can_create_db: boolean;
  can_create_role: boolean;
  /** -1 for no limit. */
  connection_limit: number;
}

export const emptyRoleForm: RoleForm = {
  name: '',
  password: '',
  is_superuser: false,
  can_login: false,
  can_create_db: false,
  can_create_role: false,
  connection_limit: -1,
};

export function roleFormFromRole(role: RoleInfo): RoleForm {
  return {
    name: role.name,
    password: '',
    is_superuser: role.is_superuser,
    can_login: role.can_login,
    can_create_db: role.can_create_db,
    can_create_role: role.can_create_role,
    connection_limit: role.connection_limit,
  };
}

export function emptyToNull(text: string): string | null {
  return text === '' ? null : text;
}

/** The limit field's text as a limit: empty is none (-1), text that is no number is 0. */
export function limitFromInput(text: string): number {
  if (text === '') return -1;
  const value = parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

const limitOf = (form: RoleForm) => (form.connection_limit < 0 ? -1 : form.connection_limit);

const flagsOf = (form: RoleForm) => ({
  is_superuser: form.is_superuser,
  can_login: form.can_login,
  can_create_db: form.can_create_db,
  can_create_role: form.can_create_role,
});

export function createRoleRequest(connectionId: string, form: RoleForm) {
  return {
    connection_id: connectionId,
    name: form.name.trim(),
    password: emptyToNull(form.password),
    ...flagsOf(form),
    connection_limit: limitOf(form),
    valid_until: null,
  };
}

export function alterRoleRequest(connectionId: string, role: RoleInfo, form: RoleForm) {
  return {
    connection_id: connectionId,
    name: role.name,
    ...(form.password === '' ? {} : { password: form.password }),
    ...flagsOf(form),
    connection_limit: limitOf(form),
    valid_until: null,
  };
}
