import { FONT_SETS } from './fonts.ts';
import { useSettingsStore } from './settings-store.ts';
import { THEMES } from './themes.ts';

interface SwitcherProps {
  readonly label: string;
  readonly testId: string;
  readonly value: string;
  readonly options: readonly { readonly id: string; readonly name: string }[];
  readonly onChoose: (id: string) => void;
}

function Switcher({ label, testId, value, options, onChoose }: SwitcherProps) {
  return (
    <select
      className="appearance-switcher"
      aria-label={label}
      data-testid={testId}
      value={value}
      onChange={(event) => onChoose(event.target.value)}
    >
      {options.map((option) => (
        <option key={option.id} value={option.id}>
          {option.name}
        </option>
      ))}
    </select>
  );
}

export function ThemeSwitcher() {
  const theme = useSettingsStore((state) => state.theme);
  const setTheme = useSettingsStore((state) => state.setTheme);
  return (
    <Switcher
      label="Theme switcher"
      testId="theme-switcher"
      value={theme}
      options={THEMES}
      onChoose={setTheme}
    />
  );
}

export function FontSwitcher() {
  const font = useSettingsStore((state) => state.font);
  const setFont = useSettingsStore((state) => state.setFont);
  return (
    <Switcher
      label="Font switcher"
      testId="font-switcher"
      value={font}
      options={FONT_SETS}
      onChoose={setFont}
    />
  );
}
