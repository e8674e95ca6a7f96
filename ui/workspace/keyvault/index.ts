export { KeyVaultView } from './KeyVaultView.tsx';
export type { KeyVaultViewProps } from './KeyVaultView.tsx';
export type { KeyInput, KeyRecord, KeyTestResult } from './records.ts';
