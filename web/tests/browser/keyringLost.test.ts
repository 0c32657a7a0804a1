// A saved connection whose secret the keyring lost behind the program's back, in the built page
// against the real backend and the real Secret Service: connecting from the explorer names the
// keyring and opens the connection's dialog on the field to type the secret into; typed and saved,
// the connection opens. Runs only where a keyring answers, since the other suites run without one;
// the test command runs it inside scripts/with-keyring.sh, which makes a keyring that does not answer
// a failure.
import { execFileSync, spawnSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { ConnectionConfig } from '../../src/lib/records';
import { connectionRecord } from '../fixtures/connectionRecord';
import { useBrowserSuite } from './harness';
import { startPage } from './pageStores';
import { pgRequired, pgServer as pg } from './pgServer';

const world = useBrowserSuite({ width: 1400, height: 900 });

const service = ['service', 'com.morvex.app'];
const account = (id: string, word: 'password' | 'ssh_password') => ['account', `connection/${id}/${word}`];

// A keyring that stores and gives back a secret; the probe leaves nothing behind.
function keyringAnswers(): boolean {
  const probe = ['service', 'morvex-browser-probe', 'account', String(process.pid)];
  const stored = spawnSync('secret-tool', ['store', '--label=probe', ...probe], { input: 'probe' });
  if (stored.status !== 0) return false;
  const read = spawnSync('secret-tool', ['lookup', ...probe], { encoding: 'utf8' });
  spawnSync('secret-tool', ['clear', ...probe]);
  return read.status === 0 && read.stdout === 'probe';
}

const keyringRequired = process.env.MORVEX_KEYRING_REQUIRED === '1';

describe.runIf((pg !== null || pgRequired) && (keyringRequired || keyringAnswers()))('a saved secret the keyring lost', () => {
  const tree = (page: Page) => page.getByRole('tree', { name: 'Connections' });
  const dialog = (page: Page) => page.getByTestId('connection-dialog');

  const ordersRecord = (id: string, fields: Partial<ConnectionConfig> = {}) =>
    connectionRecord(id, { name: 'Orders', host: pg!.host, port: pg!.port, user: pg!.user, password: pg!.password, database: pg!.database, ...fields });

  /** Saves the record (its secrets go to the keyring), clears one secret with secret-tool, opens the page, connects. */
  async function connectAfterLoss(page: Page, config: ConnectionConfig, lost: 'password' | 'ssh_password') {
    expect(await world.suite.invoke('save_connection', { config })).toMatchObject({ [`${lost}_in_keychain`]: true });
    execFileSync('secret-tool', ['clear', ...service, ...account(config.id, lost)]);
    await startPage(page);
    await tree(page).getByRole('treeitem', { name: config.name, exact: true }).dblclick();
    await dialog(page).waitFor();
  }

  it.each([
    ['password', 'authentication', 'password'],
    ['ssh_password', 'ssh', 'SSH password'],
  ] as const)('%s: names the keyring and asks for it in the dialog', async (lost, section, name) => {
    const { page } = world;
    const tunnel = lost === 'ssh_password' ? { ssh_enabled: true, ssh_host: '127.0.0.1', ssh_port: 1, ssh_user: 'tunnel', ssh_password: 'ssh-secret' } : {};
    await connectAfterLoss(page, ordersRecord(`lost-${lost}`, tunnel), lost);

    expect(await dialog(page).getByRole('alert').textContent()).toBe(
      `The saved ${name} could not be read from the keyring (OS credential store): it is not there. Enter the ${name} in the connection's settings.`,
    );
    const card = dialog(page).locator('.connection-section-card');
    expect(await card.getAttribute('data-section')).toBe(section);
    expect(await card.evaluate((root) => root.querySelector('input[type="password"]') === document.activeElement)).toBe(true);
    expect(await page.locator('.toast-message').count()).toBe(0);
  });

  it('connects once the password is typed and saved', async () => {
    const { page } = world;
    const config = ordersRecord('lost-then-typed');
    await connectAfterLoss(page, config, 'password');
    await page.keyboard.insertText(pg!.password);
    await dialog(page).getByRole('button', { name: 'Save Changes', exact: true }).click();
    await dialog(page).waitFor({ state: 'detached' });

    await tree(page).getByRole('treeitem', { name: 'Orders', exact: true }).dblclick();
    await expect.poll(() => page.evaluate((id) => window.__morvexStores!.connectionStore.getState().activeConnections.has(id), config.id)).toBe(true);
  });
});
