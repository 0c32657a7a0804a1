// The browser benches (tests/browser/**/*.bench.ts): the browser suites' runner and set-up, kept out of
// the suites themselves. Invariant: a bench prints what it measured and asserts nothing.
import { defineConfig } from 'vitest/config';
import browserSuites from './vitest.browser.config';

export default defineConfig({ ...browserSuites, test: { ...browserSuites.test, include: ['tests/browser/**/*.bench.ts'] } });
