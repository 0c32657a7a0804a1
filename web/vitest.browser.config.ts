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
  },
});
