// Lint rules for the web interface's sources, tests and build files (run by `npm run lint`).
// Invariant: the tree lints with zero findings; a finding that is right as it stands is suppressed
// where it stands, with its reason beside it, and a rule is loosened here only with its reason.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

/** A folder whose sources (not its tests) may not import a specifier that `climbs` matches. */
function bottomLayer(files, climbs, message) {
  return {
    files,
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [{ regex: climbs, message }] }] },
  };
}

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    languageOptions: { globals: globals.browser },
    // Only the two rules of hooks: the plugin's other recommended rules judge code for the React
    // Compiler, which does not build this interface (its latest-value refs read during render
    // and its effects that reset state are deliberate here).
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // TypeScript's own convention: a leading underscore names a parameter kept for its place,
      // and a rest pattern's sibling is there to leave its key out of the rest.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }],
    },
  },
  {
    files: ['tests/**', '*.config.ts', 'src/**/*.test.{ts,tsx}'],
    languageOptions: { globals: globals.node },
  },
  // The bottom layers, which every view may use: lib/ (stores, the command client, helpers) imports
  // nothing from outside lib/, and components/ (the shared controls) only lib/ beside itself. The
  // shell and the feature folders sit above them. Dynamic imports, the feature folders and import
  // circles are checked by scripts/web-imports.mjs, which holds the whole table.
  bottomLayer(['src/lib/*'], '^\\.\\./', 'lib/ imports nothing from outside lib/'),
  bottomLayer(['src/lib/*/*'], '^\\.\\./\\.\\./', 'lib/ imports nothing from outside lib/'),
  bottomLayer(['src/components/*'], '^\\.\\./(?!lib/)', 'components/ imports only lib/ beside itself'),
  {
    // The browser suites hold no React: their use* helpers register the test runner's fixtures.
    files: ['tests/browser/**/*.test.ts'],
    rules: { 'react-hooks/rules-of-hooks': 'off' },
  },
);
