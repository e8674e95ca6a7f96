export { BridgeSection } from './BridgeSection.tsx';
export type { BridgeSectionProps } from './BridgeSection.tsx';
