// The PostgreSQL test server of the suites that need one, as the environment file of
// scripts/test-servers.sh names it; null when none is named. `pgRequired`: its absence fails them.
import { execFileSync } from 'node:child_process';

export const pgServer = process.env.MORVEX_PG_HOST
  ? {
      host: process.env.MORVEX_PG_HOST,
      port: Number(process.env.MORVEX_PG_PORT),
      user: process.env.MORVEX_PG_USER ?? '',
      password: process.env.MORVEX_PG_PASSWORD ?? '',
      database: process.env.MORVEX_PG_DATABASE ?? 'postgres',
    }
  : null;
export const pgRequired = process.env.MORVEX_REQUIRE_TEST_SERVERS === '1';

/** psql, the oracle: the rows of `sql` on database `on` of the test server, one line each, fields split by "|". */
export function psql(on: string, sql: string): string {
  const pg = pgServer!;
  return execFileSync('psql', ['-X', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-h', pg.host, '-p', String(pg.port), '-U', pg.user, '-d', on, '-c', sql], {
    env: { ...process.env, PGPASSWORD: pg.password },
    encoding: 'utf8',
  }).trim();
}
