/** Whether the platform names its command key Cmd: macOS and the iPad. */
export function isApplePlatform(platform: string): boolean {
  return /mac|iphone|ipad/iu.test(platform);
}

function currentPlatform(): string {
  const withHints = navigator as Navigator & { userAgentData?: { platform?: string } };
  return withHints.userAgentData?.platform ?? navigator.platform;
}

/** The field's placeholder, naming the key that focuses it on this platform. */
export function searchPlaceholder(platform: string = currentPlatform()): string {
  return `Search agents, packs... (${isApplePlatform(platform) ? 'CMD' : 'CTRL'}+K)`;
}

/**
 * Whether a key press asks for the search: Cmd+K on Apple platforms, Ctrl+K
 * elsewhere, with no other modifier. A press that a focused widget already
 * handled (a terminal, which gives Ctrl+K to its shell) is left to it.
 */
export function isSearchShortcut(event: KeyboardEvent, platform: string = currentPlatform()) {
  if (event.defaultPrevented || event.altKey || event.shiftKey) return false;
  if (event.key !== 'k' && event.key !== 'K') return false;
  return isApplePlatform(platform)
    ? event.metaKey && !event.ctrlKey
    : event.ctrlKey && !event.metaKey;
}
