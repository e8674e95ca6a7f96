import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { MemoryRouter, Route, Routes } from '../../foundation/routing/router.ts';
import { useSettingsStore } from '../../foundation/settings/settings-store.ts';
import { dotState, nextStep, stepButtons, type OnboardingStep } from './onboarding-steps.ts';
import { OnboardingView, type OnboardingViewProps } from './OnboardingView.tsx';

const initialSettings = useSettingsStore.getState();

afterEach(() => {
  useSettingsStore.setState(initialSettings, true);
});

function showOnboarding(props: OnboardingViewProps = {}) {
  render(
    <MemoryRouter initialEntries={['/onboarding']}>
      <Routes>
        <Route path="/onboarding" element={<OnboardingView {...props} />} />
        <Route path="/agents" element={<p>agents list</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return userEvent.setup();
}

const dotColours = () =>
  [1, 2, 3, 4].map((dot) => screen.getByTestId(`onboarding-dot-${dot}`).style.backgroundColor);

describe('onboarding steps', () => {
  it.each<{ step: OnboardingStep; dots: string[]; next: OnboardingStep | undefined; skip: string }>(
    [
      { step: 1, dots: ['current', 'later', 'later', 'later'], next: 2, skip: 'Skip' },
      { step: 3, dots: ['done', 'done', 'current', 'later'], next: 4, skip: 'Skip' },
      { step: 4, dots: ['done', 'done', 'done', 'current'], next: undefined, skip: 'Go to agents' },
    ],
  )('step $step: dots $dots, then $next', ({ step, dots, next, skip }) => {
    expect(([1, 2, 3, 4] as const).map((dot) => dotState(dot, step))).toEqual(dots);
    expect(nextStep(step)).toBe(next);
    expect(stepButtons(step).skip).toBe(skip);
  });
});

describe('onboarding view', () => {
  it('opens on step 1 with the current theme named and dot 1 in the accent', () => {
    showOnboarding();
    expect(screen.getByTestId('onboarding-step-1')).toHaveTextContent('Welcome to Orvel');
    expect(dotColours()).toEqual(['var(--pink)', 'var(--ink-3)', 'var(--ink-3)', 'var(--ink-3)']);
    expect(screen.getByTestId('onboarding-theme-name')).toHaveTextContent('Tangerine');
    expect(screen.getByTestId('onboarding-next-btn')).toHaveTextContent('Next →');
    expect(screen.queryByTestId('onboarding-finish-btn')).not.toBeInTheDocument();
  });

  it('applies and names a theme picked from its swatch', async () => {
    const user = showOnboarding();
    await user.click(screen.getByTestId('onboarding-theme-ocean'));
    expect(useSettingsStore.getState().theme).toBe('ocean');
    expect(document.documentElement.dataset.theme).toBe('ocean');
    expect(screen.getByTestId('onboarding-theme-name')).toHaveTextContent('Ocean');
    expect(screen.getByTestId('onboarding-theme-ocean')).toHaveAttribute('aria-pressed', 'true');
  });

  it('leaves the name blank for a theme outside the table', () => {
    useSettingsStore.setState({ theme: 'retired-theme' });
    showOnboarding();
    expect(screen.getByTestId('onboarding-theme-name')).toBeEmptyDOMElement();
  });

  it('walks through the steps with Skip and Next, and the key link reloads on /settings', async () => {
    const user = showOnboarding();
    await user.click(screen.getByTestId('onboarding-skip-btn'));
    expect(screen.getByTestId('onboarding-byok-link')).toHaveAttribute('href', '/settings');
    await user.click(screen.getByTestId('onboarding-next-btn'));
    expect(screen.getByTestId('onboarding-featured-pack')).toHaveTextContent(
      'Content Creator SuiteSocial media, blog writing, SEO · 3 agents',
    );
    expect(dotColours()).toEqual(['var(--cobalt)', 'var(--cobalt)', 'var(--pink)', 'var(--ink-3)']);
    await user.click(screen.getByTestId('onboarding-skip-btn'));
    expect(screen.getByTestId('onboarding-step-4')).toHaveTextContent("You're all set!");
    expect(screen.getByTestId('onboarding-skip-btn')).toHaveTextContent('Go to agents');
    expect(screen.getByTestId('onboarding-finish-btn')).toHaveTextContent('Get Started');
    expect(screen.queryByTestId('onboarding-next-btn')).not.toBeInTheDocument();
  });

  it.each(['onboarding-skip-btn', 'onboarding-finish-btn'])(
    'finishes from step 4 with %s: stored, reported, and on to the agents',
    async (button) => {
      const onComplete = vi.fn();
      const user = showOnboarding({ initialStep: 4, onComplete });
      expect(dotColours().slice(0, 3)).toEqual(['var(--cobalt)', 'var(--cobalt)', 'var(--cobalt)']);
      await user.click(screen.getByTestId(button));
      expect(useSettingsStore.getState().completed_onboarding).toBe(true);
      expect(
        JSON.parse(localStorage.getItem('ov.settings') ?? '{}').state.completed_onboarding,
      ).toBe(true);
      expect(onComplete).toHaveBeenCalledOnce();
      expect(screen.getByText('agents list')).toBeInTheDocument();
    },
  );
});
