// The browser suites: Vitest as runner, playwright-core driving Debian's chromium against the test
// host. Invariant: suites run one at a time, each with its own browser and host.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // What a poll waits for crosses the sanitized host and the browser; on a busy machine that
    // takes longer than the one second a poll waits by default.
    expect: { poll: { timeout: 10_000 } },
  },
});
