import { describe, expect, it } from 'vitest';

import { foldText, rankResults, type RankedText } from './search-ranking.ts';

interface Entry extends RankedText {
  readonly id: string;
}

const entry = (id: string, title: string, more: Partial<Entry> = {}): Entry => ({
  kind: 'pack',
  id,
  title,
  ...more,
});

// A small catalogue whose titles share words in different places, so that
// each rank shows against the others.
const CATALOGUE: readonly Entry[] = [
  entry('report', 'Nightly report'),
  entry('reporter', 'Reporter'),
  entry('cafe', 'Café Ordering', { terms: ['cafe-ordering'] }),
  entry('release', 'Release notes', { terms: ['rel-notes'] }),
  entry('ocean', 'Ocean', { kind: 'theme' }),
  entry('red', 'Signal Red', { kind: 'theme' }),
  entry('prepare', 'Prepared statements'),
  entry('run-1', 'Nightly report · Running', {
    kind: 'run',
    terms: ['running'],
    prefixTerms: ['3f9a2c00-1111-2222-3333-444455556666'],
  }),
  entry('run-2', 'Reporter · Finished', {
    kind: 'run',
    terms: ['finished'],
    prefixTerms: ['77aa0000-1111-2222-3333-444455556666'],
  }),
];

const idsFor = (query: string, results: readonly Entry[] = CATALOGUE) =>
  rankResults(query, results).map((result) => result.id);

describe('search ranking', () => {
  it.each([
    // A title that starts with the word comes before one where a later word starts with it.
    { query: 'rep', ids: ['reporter', 'run-2', 'report', 'run-1', 'prepare'] },
    // Equal beats starting with; a match inside a word ("prepared") comes last.
    { query: 'reporter', ids: ['reporter', 'run-2'] },
    // Case and accents are ignored on both sides.
    { query: 'CAFE', ids: ['cafe'] },
    { query: 'café', ids: ['cafe'] },
    { query: 'ÒCEAN', ids: ['ocean'] },
    // A further term (an id) is searched as the title is.
    { query: 'rel-no', ids: ['release'] },
    // Every word must be found, in any order and any text of the result.
    { query: 'notes release', ids: ['release'] },
    { query: 'nightly running', ids: ['run-1'] },
    { query: 'nightly finished', ids: [] },
    // Words typed together as the title has them rank as the whole title.
    { query: 'signal red', ids: ['red'] },
    // An id is found by its start only: a run id's middle means nothing.
    { query: '3f9a', ids: ['run-1'] },
    { query: '1111', ids: [] },
    // Blank queries find nothing rather than everything.
    { query: '', ids: [] },
    { query: '   ', ids: [] },
    { query: 'zzz', ids: [] },
  ])('"$query" finds $ids', ({ query, ids }) => {
    expect(idsFor(query)).toEqual(ids);
  });

  it('keeps the given order between results that match equally well', () => {
    const first = entry('b', 'Beta tools');
    const second = entry('a', 'Beta tools');
    expect(idsFor('beta', [first, second])).toEqual(['b', 'a']);
    expect(idsFor('beta', [second, first])).toEqual(['a', 'b']);
  });

  it('caps each kind and the whole list, keeping the best of each kind', () => {
    const runs = Array.from({ length: 30 }, (_, index) =>
      entry(`run-${index}`, `Deploy ${index}`, { kind: 'run' }),
    );
    const themes = [entry('deep', 'Deep blue', { kind: 'theme' })];
    // "de" starts every title alike, so the theme, given last, would follow all 30 runs; the cap lets it show.
    const ids = rankResults('de', [...runs, ...themes], { limit: 5, perKind: 3 }).map(
      (result) => result.id,
    );
    expect(ids).toEqual(['run-0', 'run-1', 'run-2', 'deep']);
    expect(rankResults('de', runs, { limit: 2, perKind: 10 })).toHaveLength(2);
  });

  it.each([
    ['Éva Ñúñez', 'eva nunez'],
    ['ÅNGSTRÖM', 'angstrom'],
    ['ﬁle', 'file'],
  ])('folds %s to %s', (text, folded) => {
    expect(foldText(text)).toBe(folded);
  });
});
