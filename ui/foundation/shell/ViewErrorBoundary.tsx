import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

import { errorText } from '../error-text.ts';
import './view-failure.css';

export interface ViewErrorBoundaryProps {
  readonly children: ReactNode;
  /** Runs before the view is mounted again, to forget what made it fail. */
  readonly onReload?: () => void;
  /** Offered as a Close button beside Reload, for a dialog that can be put away. */
  readonly onClose?: () => void;
}

interface ViewErrorBoundaryState {
  readonly failure: unknown;
  readonly failed: boolean;
  /** Grows with each Reload, so that the view starts again from nothing. */
  readonly attempt: number;
}

/**
 * Keeps one view's fault inside that view. React unmounts the whole tree when
 * a render throws and nothing catches it, so one view that cannot draw a reply
 * it did not expect would otherwise blank the window until the app restarts.
 * Each route's view and each dialog sits in one of these; the rest of the
 * window keeps working, and Reload mounts the view afresh.
 */
export class ViewErrorBoundary extends Component<ViewErrorBoundaryProps, ViewErrorBoundaryState> {
  override state: ViewErrorBoundaryState = { failure: undefined, failed: false, attempt: 0 };

  static getDerivedStateFromError(failure: unknown): Partial<ViewErrorBoundaryState> {
    return { failure, failed: true };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo): void {
    // The window shows the message only; the stack is for whoever reads the log.
    console.error('A view failed:', failure, info.componentStack);
  }

  private readonly reload = () => {
    this.props.onReload?.();
    this.setState((previous) => ({
      failure: undefined,
      failed: false,
      attempt: previous.attempt + 1,
    }));
  };

  override render() {
    const { children, onClose } = this.props;
    if (!this.state.failed) return <Fragment key={this.state.attempt}>{children}</Fragment>;
    return (
      <div className="view-failure" role="alert" data-testid="view-failure">
        <p className="view-failure-message">This view failed: {errorText(this.state.failure)}</p>
        <div className="view-failure-actions">
          <button type="button" className="btn-p" onClick={this.reload}>
            Reload
          </button>
          {onClose !== undefined && (
            <button type="button" className="btn-g" onClick={onClose}>
              Close
            </button>
          )}
        </div>
      </div>
    );
  }
}
