import react from '@vitejs/plugin-react';
import { loadEnv, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

import { hubFrameOrigin } from './foundation/build-setting.ts';

// Every emitted module is named "/assets/<name>-<8-character hash>.<ext>": the
// host packages exactly these files and the entry document refers to them by
// these keys.
const assetPattern = 'assets/[name]-[hash:8]';

/**
 * Writes the hub page's origin into the entry document as
 * `<meta name="orvel-frame-origin">`. The host reads it when it packages the
 * documents and lets exactly that origin into frames, so the policy follows
 * the setting the marketplace was built with.
 */
function hubFrameOriginPlugin(hubUrlSetting: string | undefined): Plugin {
  return {
    name: 'orvel-hub-frame-origin',
    transformIndexHtml: () => [
      {
        tag: 'meta',
        attrs: { name: 'orvel-frame-origin', content: hubFrameOrigin(hubUrlSetting) },
        injectTo: 'head',
      },
    ],
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [react(), hubFrameOriginPlugin(loadEnv(mode, process.cwd(), 'VITE_').VITE_HUB_URL)],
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
}));
