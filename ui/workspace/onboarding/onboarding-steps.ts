export type OnboardingStep = 1 | 2 | 3 | 4;

export const LAST_STEP: OnboardingStep = 4;

export type DotState = 'current' | 'done' | 'later';

export function dotState(dot: OnboardingStep, current: OnboardingStep): DotState {
  if (dot === current) return 'current';
  return dot < current ? 'done' : 'later';
}

export const DOT_COLOURS: Readonly<Record<DotState, string>> = {
  current: 'var(--pink)',
  done: 'var(--cobalt)',
  later: 'var(--ink-3)',
};

/** The step "Skip" and "Next →" lead to; none on the last step, where they finish instead. */
export function nextStep(step: OnboardingStep): OnboardingStep | undefined {
  return step < LAST_STEP ? ((step + 1) as OnboardingStep) : undefined;
}

export interface StepButtons {
  readonly skip: string;
  readonly next: string | undefined;
  readonly finish: string | undefined;
}

export function stepButtons(step: OnboardingStep): StepButtons {
  return step === LAST_STEP
    ? { skip: 'Go to agents', next: undefined, finish: 'Get Started' }
    : { skip: 'Skip', next: 'Next →', finish: undefined };
}
