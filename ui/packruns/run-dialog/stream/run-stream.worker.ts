/// <reference lib="webworker" />
// The run's live log is read here, off the page's thread: the request, the
// event-stream parsing, the seq dedupe, the recovery after a cut and the
// batching all run in this worker, and the page only draws.
import { RunFollower } from './run-follower.ts';
import type { PageToWorker } from './run-stream-messages.ts';

declare const self: DedicatedWorkerGlobalScope;

const follower = new RunFollower((message, transfer) => self.postMessage(message, transfer));
self.addEventListener('message', (event: MessageEvent<PageToWorker>) =>
  follower.receive(event.data),
);
