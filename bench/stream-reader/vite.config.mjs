// Bundles the benchmark entry (and with it the app's stream reader) for Node
// and for injection into the real web view.
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

export default {
  root: here,
  logLevel: 'warn',
  build: {
    outDir: `${here}.build`,
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: `${here}bench-entry.ts`,
      name: 'OrvelStreamBench',
      formats: ['es', 'iife'],
      fileName: (format) => `bench-entry.${format}.js`,
    },
  },
};
