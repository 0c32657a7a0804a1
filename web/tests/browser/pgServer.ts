// The PostgreSQL test server of the suites that need one, as the environment file of
// scripts/test-servers.sh names it; null when none is named. `pgRequired`: its absence fails them.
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
