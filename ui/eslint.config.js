import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const layerMessage =
  'Layers import one way: packruns and workspace may import foundation; foundation imports neither; ' +
  'packruns and workspace never import each other (only the UI root files in ui/ join them).';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { import: importPlugin, 'react-hooks': reactHooks },
    settings: {
      'import/resolver': { typescript: { project: './tsconfig.json' } },
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/consistent-type-imports': 'error',
      'import/no-cycle': 'error',
      'import/no-restricted-paths': [
        'error',
        {
          zones: [
            { target: './foundation', from: './packruns', message: layerMessage },
            { target: './foundation', from: './workspace', message: layerMessage },
            { target: './packruns', from: './workspace', message: layerMessage },
            { target: './workspace', from: './packruns', message: layerMessage },
          ],
        },
      ],
    },
  },
);
