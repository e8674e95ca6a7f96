import { useSettingsStore } from '../../foundation/settings/settings-store.ts';
import { THEMES } from '../../foundation/settings/themes.ts';

function ThemeStep() {
  const currentTheme = useSettingsStore((state) => state.theme);
  const setTheme = useSettingsStore((state) => state.setTheme);
  const currentName = THEMES.find((theme) => theme.id === currentTheme)?.name ?? '';
  return (
    <div className="onboarding-step" data-testid="onboarding-step-1">
      <h1 className="onboarding-heading">Welcome to Orvel</h1>
      <p className="onboarding-text">
        AI agents that work for you. Let's get your workspace set up.
      </p>
      <div className="onboarding-label">Pick a theme</div>
      <div className="onboarding-theme-grid" data-testid="onboarding-theme-grid">
        {THEMES.map((theme) => (
          <button
            key={theme.id}
            type="button"
            title={theme.name}
            aria-label={theme.name}
            aria-pressed={theme.id === currentTheme}
            className={
              theme.id === currentTheme
                ? 'onboarding-swatch onboarding-swatch-current'
                : 'onboarding-swatch'
            }
            style={{ backgroundColor: theme.pink }}
            data-testid={`onboarding-theme-${theme.id}`}
            onClick={() => setTheme(theme.id)}
          />
        ))}
      </div>
      <div className="onboarding-theme-name" data-testid="onboarding-theme-name">
        {currentName}
      </div>
    </div>
  );
}

function KeyStep() {
  return (
    <div className="onboarding-step" data-testid="onboarding-step-2">
      <div className="onboarding-symbol">🔑</div>
      <h1 className="onboarding-heading">Add your first API key</h1>
      <p className="onboarding-text">
        Orvel uses your own API keys to run agents. Keys are stored securely in your OS keychain.
      </p>
      {/* An ordinary document link: following it reloads the UI on the settings view. */}
      <a className="onboarding-link" href="/settings" data-testid="onboarding-byok-link">
        Open API Key settings →
      </a>
    </div>
  );
}

function PackStep() {
  return (
    <div className="onboarding-step" data-testid="onboarding-step-3">
      <div className="onboarding-symbol">📦</div>
      <h1 className="onboarding-heading">Install your first pack</h1>
      <p className="onboarding-text">
        Packs bundle AI agents for specific workflows. We recommend starting with Content Creator.
      </p>
      <div className="onboarding-featured-pack" data-testid="onboarding-featured-pack">
        <div className="onboarding-featured-name">Content Creator Suite</div>
        <div className="onboarding-featured-detail">Social media, blog writing, SEO · 3 agents</div>
      </div>
    </div>
  );
}

function DoneStep() {
  return (
    <div className="onboarding-step" data-testid="onboarding-step-4">
      <div className="onboarding-symbol">✨</div>
      <h1 className="onboarding-heading">You're all set!</h1>
      <p className="onboarding-text">
        Your workspace is ready. Head to Agents to start using your AI team.
      </p>
    </div>
  );
}

export const STEP_CONTENT = { 1: ThemeStep, 2: KeyStep, 3: PackStep, 4: DoneStep } as const;
