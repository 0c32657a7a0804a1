// What the connection suites point connections at: a scratch directory emptied around every test,
// SQLite files made in it with the sqlite3 tool, and a loopback port that nothing listens on.
// Invariant: the directory is named by digits only, because its path shows inside error texts,
// where words such as "ssh" would change how a failure is worded.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach } from 'vitest';

export interface ScratchDirectory {
  path: string;
  /** A SQLite file of this directory holding the script's result. */
  sqliteFile(name: string, script: string): string;
}

/** Registers the hooks that make the directory afresh before each test and remove it after. */
export function useScratchDirectory(): ScratchDirectory {
  const path = join(tmpdir(), `morvex-${process.pid}-${Date.now()}`);
  beforeEach(() => {
    rmSync(path, { recursive: true, force: true });
    mkdirSync(path);
  });
  afterEach(() => {
    rmSync(path, { recursive: true, force: true });
  });
  return {
    path,
    sqliteFile(name, script) {
      const file = join(path, name);
      execFileSync('sqlite3', [file, script]);
      return file;
    },
  };
}

/** A loopback port that was free a moment ago and that nothing listens on now. */
export function closedPort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}
