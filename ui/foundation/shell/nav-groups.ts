export interface NavLinkEntry {
  readonly label: string;
  readonly path: string;
  readonly testId: string;
}

export interface NavGroup {
  readonly title: string;
  readonly links: readonly NavLinkEntry[];
}

const link = (label: string, path: string): NavLinkEntry => ({
  label,
  path,
  testId: `nav-${label.toLowerCase()}`,
});

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    title: 'workspace',
    links: [
      link('Home', '/'),
      link('Agents', '/agents'),
      link('Marketplace', '/marketplace'),
      link('Terminal', '/terminal'),
      link('Knowledge', '/knowledge'),
    ],
  },
  { title: 'dashboard', links: [link('Packs', '/packs'), link('Runs', '/runs')] },
  { title: 'account', links: [link('Settings', '/settings')] },
];

/**
 * A link is active on its own path and on every path beneath it, so a detail
 * page keeps its list's link lit; the root link would then be lit everywhere,
 * so it is active on "/" alone.
 */
export function isNavLinkActive(linkPath: string, currentPath: string): boolean {
  if (linkPath === '/') return currentPath === '/';
  return currentPath === linkPath || currentPath.startsWith(`${linkPath}/`);
}
