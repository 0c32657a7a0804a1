// Build of the web interface that the native program embeds: every file it serves comes from here.
// Invariant: the output references nothing outside its own origin (no CDN, no inline scripts but
// the boot script of index.html, whose hash the native build computes from the output).
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The embedded set is served from memory; big chunks (the editor) are expected.
    chunkSizeWarningLimit: 6000,
    rollupOptions: {
      output: {
        // The editor library is shared by both editor views and gets a chunk of its own. The
        // bundler's preload helper is split out too: left alone it lands in the editor's chunk,
        // and the main bundle would then load the whole editor at start just to reach it. The grid
        // library gets no chunk of its own here: a manual chunk also takes in the modules it
        // imports (React among them), and the main bundle would then load the grid to reach React.
        manualChunks(id) {
          if (id.includes('/node_modules/monaco-editor/')) return 'monaco';
          if (id.includes('vite/preload-helper')) return 'preload-helper';
          return undefined;
        },
      },
    },
  },
  // The editor worker is started as a module worker (worker-src 'self').
  worker: { format: 'es' },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    // Twenty suites import their view in a hook; the first import transforms the view's whole module
    // graph (the grid library among it), which on a loaded machine outlasts the default 10 s.
    hookTimeout: 60_000,
    // A jsdom render of a view takes half a second alone and ten times that with the machine busy.
    testTimeout: 30_000,
  },
});
