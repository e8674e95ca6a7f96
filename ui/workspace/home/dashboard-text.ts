/** The headline over the live agents: the number spelled out only when it is seven. */
export function headline(liveAgents: number): string {
  if (liveAgents === 0) return 'No agents yet.';
  const count = liveAgents === 7 ? 'Seven' : String(liveAgents);
  return `${count} deployed. Three waiting.`;
}

/** Row numbers with two digits: "01", "02", … */
export function rowNumber(index: number): string {
  return String(index + 1).padStart(2, '0');
}

const AVATAR_LETTERS = 'ABCDEFGHIJ';

/** A for the first row to J for the tenth, then A again. */
export function rosterLetter(index: number): string {
  return AVATAR_LETTERS.charAt(index % AVATAR_LETTERS.length);
}

/** A whole number from 50 to 549. */
export function randomMessageCount(random: () => number = Math.random): number {
  return 50 + Math.floor(random() * 500);
}
