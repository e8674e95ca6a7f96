import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';

import { errorText } from '../../foundation/error-text.ts';
import {
  cancelPackRun,
  getPackRun,
  isApiError,
  listBridges,
  runPack,
  type PackSummary,
  type RunPackRequest,
} from '../../foundation/service/index.ts';
import { isTerminalStatus } from '../run-status.ts';
import {
  canSubmit,
  dialogReducer,
  initialDialogState,
  repeatBridge,
  type DialogState,
} from './dialog-state.ts';
import { LogModel } from './log/log-model.ts';
import { runAgain as openRunAgain } from './run-again.ts';
import { noteRunActivity, type RunRepeat } from './run-dialog-opener.ts';
import { RunStreamClient } from './stream/run-stream-client.ts';

export const BRIDGE_OFFLINE_MESSAGE =
  'Bridge offline — start your daemon from Settings, then retry.';
const ELAPSED_TICK_MS = 500;

interface RunDialogInputs {
  readonly pack: PackSummary;
  readonly licenseId: string;
  readonly existingRunId: string | undefined;
  readonly repeat?: RunRepeat;
}

export interface RunDialog {
  readonly state: DialogState;
  readonly model: LogModel;
  readonly chooseBridge: (bridgeId: string) => void;
  readonly changeParams: (text: string) => void;
  readonly submit: () => void;
  readonly cancel: () => void;
  /** Starts the run's pack again in a new dialog, with the run's parameters and bridge. */
  readonly runAgain: () => void;
}

function runRequest(licenseId: string, bridgeId: string, params: unknown): RunPackRequest {
  // The key order is part of the request as the service documents it.
  const request: RunPackRequest = { license_id: licenseId, bridge_instance_id: bridgeId };
  return params === undefined ? request : { ...request, params };
}

/**
 * The dialog's state and the work behind it. Everything started here ends
 * when the dialog goes: the stream is aborted and no reply changes anything,
 * but the run itself is never cancelled by closing.
 */
export function useRunDialog({
  pack,
  licenseId,
  existingRunId,
  repeat: requestedRepeat,
}: RunDialogInputs): RunDialog {
  const packId = pack.id;
  // A dialog starts again at most once, whatever its props become later.
  const [repeat] = useState(requestedRepeat);
  const [state, dispatch] = useReducer(dialogReducer, undefined, () =>
    initialDialogState(existingRunId, repeat),
  );
  const model = useMemo(() => new LogModel(), []);
  const life = useMemo(
    () => ({ open: true, stream: undefined as RunStreamClient | undefined }),
    [],
  );
  const submitted = useRef(false);

  useEffect(() => {
    life.open = true;
    return () => {
      life.open = false;
      // The log goes with the dialog: a million lines are tens of megabytes
      // that would otherwise stay until the page's next collection.
      const buffers = model.release();
      life.stream?.close(buffers);
      life.stream = undefined;
    };
  }, [life, model]);

  const watch = useCallback(
    (runId: string) => {
      dispatch({ type: 'watch-started', runId, now: Date.now() });
      life.stream?.close();
      const stream = new RunStreamClient(model, {
        onStreamOpened: () => dispatch({ type: 'stream-opened' }),
        onFinished: (payload) => dispatch({ type: 'finished-event', payload }),
        onFailed: (message) => dispatch({ type: 'run-failed', message }),
        onRecord: (record) => dispatch({ type: 'record-fetched', record, now: Date.now() }),
        onReconnecting: () => dispatch({ type: 'reconnecting' }),
      });
      life.stream = stream;
      stream.watch(runId);
    },
    [life, model],
  );

  useEffect(() => {
    if (existingRunId === undefined) return undefined;
    watch(existingRunId);
    return () => {
      life.stream?.close();
      life.stream = undefined;
    };
  }, [existingRunId, life, watch]);

  const start = useCallback(
    (bridgeId: string, params: unknown) => {
      // A second press before the first has re-rendered must not start a second run.
      if (submitted.current) return;
      submitted.current = true;
      dispatch({ type: 'submit-started' });
      runPack(packId, runRequest(licenseId, bridgeId, params ?? undefined)).then(
        (reply) => {
          if (!life.open) return;
          if (typeof reply?.run_id !== 'string' || reply.run_id === '') {
            dispatch({
              type: 'run-request-failed',
              message: 'The service did not name the new run.',
            });
            return;
          }
          noteRunActivity();
          watch(reply.run_id);
        },
        (error: unknown) => {
          if (!life.open) return;
          const message = isApiError(error, 503) ? BRIDGE_OFFLINE_MESSAGE : errorText(error);
          dispatch({ type: 'run-request-failed', message });
        },
      );
    },
    [licenseId, life, packId, watch],
  );

  useEffect(() => {
    if (existingRunId !== undefined) return undefined;
    let current = true;
    listBridges().then(
      (bridges) => {
        if (!current) return;
        dispatch({ type: 'bridges-loaded', bridges });
        const bridgeId = repeatBridge(bridges, repeat?.bridgeId);
        if (repeat !== undefined && bridgeId !== undefined) start(bridgeId, repeat.params);
      },
      (error: unknown) => {
        const message = errorText(error, 'Failed to load bridges');
        if (current) dispatch({ type: 'bridges-failed', message });
      },
    );
    return () => {
      current = false;
    };
  }, [existingRunId, repeat, start]);

  const settled = state.runId !== '' && isTerminalStatus(state.status);
  useEffect(() => {
    if (settled) noteRunActivity();
  }, [settled]);

  const ticking = state.startTime !== undefined && !isTerminalStatus(state.status);
  useEffect(() => {
    if (!ticking) return undefined;
    const timer = setInterval(() => dispatch({ type: 'tick', now: Date.now() }), ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [ticking]);

  const submit = () => {
    if (submitted.current || !canSubmit(state, licenseId)) return;
    let params: unknown;
    if (state.paramsText.trim() !== '') {
      try {
        params = JSON.parse(state.paramsText);
      } catch {
        dispatch({ type: 'submit-params-invalid' });
        return;
      }
    }
    start(state.chosenBridgeId, params);
  };

  const cancel = () => {
    const runId = state.runId;
    if (runId === '') return;
    // The service may end the run a moment after it answers; the watcher
    // reads the run again and follows it until it is over.
    cancelPackRun(runId)
      .catch(() => undefined)
      .then(() => life.stream?.interrupt());
  };

  const runAgain = () => {
    if (state.record !== undefined) {
      openRunAgain(pack, state.record);
      return;
    }
    // The record comes a moment after the run's last event; a press in
    // between reads it first.
    getPackRun(state.runId).then(
      (record) => {
        if (!life.open) return;
        if (record === undefined) {
          dispatch({ type: 'run-again-failed', message: 'The service did not send the run.' });
          return;
        }
        openRunAgain(pack, record);
      },
      (error: unknown) => {
        if (life.open) dispatch({ type: 'run-again-failed', message: errorText(error) });
      },
    );
  };

  return {
    state,
    model,
    chooseBridge: (bridgeId) => dispatch({ type: 'bridge-chosen', bridgeId }),
    changeParams: (text) => dispatch({ type: 'params-changed', text }),
    submit,
    cancel,
    runAgain,
  };
}
