export { RunsInProgressBox } from './RunsInProgressBox.tsx';
