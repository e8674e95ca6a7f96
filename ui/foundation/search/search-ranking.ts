/** What a search result is: the kinds the top bar's search finds. */
export type SearchKind = 'pack' | 'agent' | 'run' | 'view' | 'theme' | 'font';

/** What the ranking reads of a result. */
export interface RankedText {
  readonly kind: SearchKind;
  readonly title: string;
  /** Further texts the result is found by, such as a pack's id or a run's status. */
  readonly terms?: readonly string[];
  /** Texts found only from their start, such as a run's id: a match inside an id means nothing. */
  readonly prefixTerms?: readonly string[];
}

export interface RankOptions {
  /** The most results kept in all. */
  readonly limit: number;
  /** The most results of one kind, so that 200 matching runs leave room for the rest. */
  readonly perKind: number;
}

export const DEFAULT_RANK_OPTIONS: RankOptions = { limit: 20, perKind: 8 };

// How well one query word meets one text: lower is better.
const EQUAL = 0;
const STARTS = 1;
const WORD_STARTS = 2;
const CONTAINS = 3;

/**
 * The text as matching sees it: decomposed so that accents become marks of
 * their own, the marks dropped, and lower case, so that "Éva" is found by "eva".
 */
export function foldText(text: string): string {
  return text
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase();
}

function isWordCharacter(character: string | undefined): boolean {
  return character !== undefined && /[\p{L}\p{N}]/u.test(character);
}

function wordTier(word: string, text: string, anywhere: boolean): number | undefined {
  if (text === word) return EQUAL;
  if (text.startsWith(word)) return STARTS;
  if (!anywhere) return undefined;
  let tier: number | undefined;
  for (let at = text.indexOf(word, 1); at !== -1; at = text.indexOf(word, at + 1)) {
    // A match that begins a word inside the text ("run" in "nightly-run") beats one inside a word.
    if (!isWordCharacter(text[at - 1])) return WORD_STARTS;
    tier = CONTAINS;
  }
  return tier;
}

interface FoldedTexts {
  readonly anywhere: readonly string[];
  readonly fromStart: readonly string[];
}

function bestTier(word: string, texts: FoldedTexts): number | undefined {
  let best: number | undefined;
  const consider = (tier: number | undefined) => {
    if (tier !== undefined && (best === undefined || tier < best)) best = tier;
  };
  for (const text of texts.anywhere) consider(wordTier(word, text, true));
  for (const text of texts.fromStart) consider(wordTier(word, text, false));
  return best;
}

/**
 * The result's score for the query's words, or undefined when a word is
 * found in none of its texts. Every word must be found; the worst word
 * decides first, then all the words together.
 */
function score(words: readonly string[], result: RankedText): [number, number] | undefined {
  const texts: FoldedTexts = {
    anywhere: [result.title, ...(result.terms ?? [])].map(foldText),
    fromStart: (result.prefixTerms ?? []).map(foldText),
  };
  let worst = EQUAL;
  let total = 0;
  for (const word of words) {
    const tier = bestTier(word, texts);
    if (tier === undefined) return undefined;
    worst = Math.max(worst, tier);
    total += tier;
  }
  // Several words found together as typed ("signal red") count as one word would.
  const phrase = words.length > 1 ? bestTier(words.join(' '), texts) : undefined;
  return phrase !== undefined && phrase < worst ? [phrase, phrase] : [worst, total];
}

/**
 * The results that match the query, best first: a text equal to a word, then
 * a text that starts with it, then a word inside a text that starts with it,
 * then a match inside a word. Case and accents are ignored. Results that
 * score the same keep the order they came in, so callers choose which kind
 * comes first. An empty query finds nothing.
 */
export function rankResults<Result extends RankedText>(
  query: string,
  results: readonly Result[],
  options: RankOptions = DEFAULT_RANK_OPTIONS,
): Result[] {
  const words = foldText(query)
    .split(/\s+/u)
    .filter((word) => word !== '');
  if (words.length === 0) return [];
  const scored: { result: Result; worst: number; total: number; order: number }[] = [];
  results.forEach((result, order) => {
    const found = score(words, result);
    if (found !== undefined) scored.push({ result, worst: found[0], total: found[1], order });
  });
  scored.sort(
    (left, right) =>
      left.worst - right.worst || left.total - right.total || left.order - right.order,
  );
  const perKind = new Map<SearchKind, number>();
  const kept: Result[] = [];
  for (const { result } of scored) {
    if (kept.length === options.limit) break;
    const count = perKind.get(result.kind) ?? 0;
    if (count === options.perKind) continue;
    perKind.set(result.kind, count + 1);
    kept.push(result);
  }
  return kept;
}
