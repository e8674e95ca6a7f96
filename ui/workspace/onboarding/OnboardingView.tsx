import { useState } from 'react';

import { useNavigate } from '../../foundation/routing/router.ts';
import { useSettingsStore } from '../../foundation/settings/settings-store.ts';
import {
  DOT_COLOURS,
  dotState,
  nextStep,
  stepButtons,
  type OnboardingStep,
} from './onboarding-steps.ts';
import { STEP_CONTENT } from './OnboardingSteps.tsx';
import './onboarding.css';

const STEPS: readonly OnboardingStep[] = [1, 2, 3, 4];

export interface OnboardingViewProps {
  readonly initialStep?: OnboardingStep;
  readonly onComplete?: () => void;
}

function ProgressDots({ step }: { readonly step: OnboardingStep }) {
  return (
    <div className="onboarding-progress" data-testid="onboarding-progress">
      {STEPS.map((dot) => (
        <span
          key={dot}
          className="onboarding-dot"
          style={{ backgroundColor: DOT_COLOURS[dotState(dot, step)] }}
          data-testid={`onboarding-dot-${dot}`}
        />
      ))}
    </div>
  );
}

/** Four steps for a new user; finishing records it in the settings and opens the agents. */
export function OnboardingView({ initialStep = 1, onComplete }: OnboardingViewProps) {
  const [step, setStep] = useState<OnboardingStep>(initialStep);
  const completeOnboarding = useSettingsStore((state) => state.completeOnboarding);
  const navigate = useNavigate();
  const buttons = stepButtons(step);
  const Content = STEP_CONTENT[step];

  const finish = () => {
    completeOnboarding();
    onComplete?.();
    navigate('/agents');
  };
  const advance = () => {
    const next = nextStep(step);
    if (next === undefined) finish();
    else setStep(next);
  };

  return (
    <div className="onboarding-view" data-testid="onboarding-view">
      <div className="onboarding-column">
        <ProgressDots step={step} />
        <Content />
        <div className="onboarding-buttons">
          <button
            type="button"
            className="btn-g"
            data-testid="onboarding-skip-btn"
            onClick={advance}
          >
            {buttons.skip}
          </button>
          {buttons.next !== undefined && (
            <button
              type="button"
              className="btn-p"
              data-testid="onboarding-next-btn"
              onClick={advance}
            >
              {buttons.next}
            </button>
          )}
          {buttons.finish !== undefined && (
            <button
              type="button"
              className="btn-p"
              data-testid="onboarding-finish-btn"
              onClick={finish}
            >
              {buttons.finish}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
