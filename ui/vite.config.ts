import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// Every emitted module is named "/assets/<name>-<8-character hash>.<ext>": the
// host packages exactly these files and the entry document refers to them by
// these keys.
const assetPattern = 'assets/[name]-[hash:8]';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: `${assetPattern}.js`,
        // A lazily loaded view module keeps its file's base name ("index"),
        // not the folder name the bundler would pick.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.endsWith('/index.tsx')
            ? 'assets/index-[hash:8].js'
            : `${assetPattern}.js`,
        assetFileNames: `${assetPattern}[extname]`,
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./testing/setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', '../tests/e2e/**'],
  },
});
