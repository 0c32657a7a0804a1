// The MariaDB test server of the suites that need one, as the environment file of
// scripts/test-servers.sh names it; null when none is named.
export const mariadbServer = process.env.MORVEX_MARIADB_HOST
  ? {
      host: process.env.MORVEX_MARIADB_HOST,
      port: Number(process.env.MORVEX_MARIADB_PORT),
      user: process.env.MORVEX_MARIADB_USER ?? '',
      password: process.env.MORVEX_MARIADB_PASSWORD ?? '',
    }
  : null;
