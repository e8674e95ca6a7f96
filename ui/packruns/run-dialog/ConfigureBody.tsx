import { useId } from 'react';

import { onlineBridges, type DialogState } from './dialog-state.ts';

interface ConfigureBodyProps {
  readonly state: DialogState;
  readonly canSubmit: boolean;
  readonly onChooseBridge: (bridgeId: string) => void;
  readonly onChangeParams: (text: string) => void;
  readonly onSubmit: () => void;
}

function BridgeChoice({
  state,
  onChooseBridge,
}: Pick<ConfigureBodyProps, 'state' | 'onChooseBridge'>) {
  const selectId = useId();
  const online = onlineBridges(state.bridges);
  const only = online[0];
  if (only === undefined) {
    return (
      <div className="run-no-bridge" data-testid="run-pack-no-bridge">
        No online bridge daemon. Install or start the bridge from <strong>Settings → Bridge</strong>
        , then come back.
      </div>
    );
  }
  if (online.length === 1) {
    return (
      <div className="run-bridge-info" data-testid="run-pack-bridge-info">
        Bridge: <strong>{only.hostname}</strong>
      </div>
    );
  }
  return (
    <div className="run-field">
      <label htmlFor={selectId}>Bridge</label>
      <select
        id={selectId}
        data-testid="run-pack-bridge-select"
        value={state.chosenBridgeId}
        onChange={(event) => onChooseBridge(event.target.value)}
      >
        {online.map((bridge) => (
          <option key={bridge.id} value={bridge.id}>
            {`${bridge.hostname} (${bridge.id.slice(0, 8)})`}
          </option>
        ))}
      </select>
    </div>
  );
}

export function ConfigureBody(props: ConfigureBodyProps) {
  const { state, canSubmit, onChangeParams, onSubmit } = props;
  const paramsId = useId();
  return (
    <>
      <BridgeChoice state={state} onChooseBridge={props.onChooseBridge} />
      <div className="run-field">
        <label htmlFor={paramsId}>Params (JSON, optional)</label>
        <textarea
          id={paramsId}
          data-testid="run-pack-params"
          rows={6}
          placeholder={'{ "key": "value" }'}
          spellCheck={false}
          value={state.paramsText}
          onChange={(event) => onChangeParams(event.target.value)}
        />
        {state.paramsError !== undefined && (
          <div className="run-params-error" data-testid="run-pack-params-error">
            {state.paramsError}
          </div>
        )}
      </div>
      {state.errorMessage !== undefined && (
        <div className="run-error-box" data-testid="run-pack-submit-error" role="alert">
          {state.errorMessage}
        </div>
      )}
      <div className="run-actions">
        <button
          type="button"
          className="run-button-primary"
          data-testid="run-pack-submit"
          disabled={!canSubmit}
          onClick={onSubmit}
        >
          Run pack
        </button>
      </div>
    </>
  );
}
