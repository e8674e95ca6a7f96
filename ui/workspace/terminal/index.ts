export { TerminalView } from './TerminalView.tsx';
export type { TerminalViewProps } from './TerminalView.tsx';
