// The MariaDB test server of the suites that need one, as the environment file of
// scripts/test-servers.sh names it; null when none is named. `mariadbRequired`: its absence fails them.
import { execFileSync } from 'node:child_process';

export const mariadbServer = process.env.MORVEX_MARIADB_HOST
  ? {
      host: process.env.MORVEX_MARIADB_HOST,
      port: Number(process.env.MORVEX_MARIADB_PORT),
      user: process.env.MORVEX_MARIADB_USER ?? '',
      password: process.env.MORVEX_MARIADB_PASSWORD ?? '',
    }
  : null;
export const mariadbRequired = process.env.MORVEX_REQUIRE_TEST_SERVERS === '1';

/** The mariadb client, the oracle: the rows of `sql` on the test server, one line each, fields split by tabs (an empty last field included). */
export function mariadbClient(sql: string): string {
  const maria = mariadbServer!;
  return execFileSync('mariadb', ['-h', maria.host, '-P', String(maria.port), '-u', maria.user, '--batch', '--skip-column-names', '-e', sql], {
    env: { ...process.env, MYSQL_PWD: maria.password },
    encoding: 'utf8',
  }).replace(/\n$/, '');
}
