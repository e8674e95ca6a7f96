import { mergeConfig } from 'vitest/config';
import base from './vite.config.ts';
export default mergeConfig(base, { resolve: { alias: [{ find: /^\.\.\/host\/host-bridge\.ts$/, replacement: '/tmp/orvel-stub/host-bridge.ts' }] } });
