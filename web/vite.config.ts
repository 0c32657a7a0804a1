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
        // The editor library is shared by both editor views and gets a chunk of its own, as does the
        // grid library, shared by the table view and the console's results. The bundler's preload
        // helper is split out too: left alone it lands in the editor's chunk, and the main bundle
        // would then load the whole editor at start just to reach it.
        manualChunks(id) {
          if (id.includes('/node_modules/monaco-editor/')) return 'monaco';
          if (/\/node_modules\/(ag-grid-|ag-stack\/)/.test(id)) return 'ag-grid';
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
  },
});
