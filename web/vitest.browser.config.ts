// The browser suites: Vitest as runner, playwright-core driving Debian's chromium against the test
// host. Invariant: each suite file has its own browser and host (with a home of its own), so files
// run side by side; the tests of one file run one at a time.
import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    fileParallelism: true,
    // A file keeps about four cores busy (the sanitized host, chromium's processes, the runner), and the
    // test command runs the C++ suites beside it.
    maxWorkers: Math.max(1, Math.floor(availableParallelism() / 4)),
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // What a poll waits for crosses the sanitized host and the browser; on a busy machine that
    // takes longer than the one second a poll waits by default.
    expect: { poll: { timeout: 10_000 } },
  },
});
