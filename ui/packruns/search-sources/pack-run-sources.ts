import type { SearchResult, SearchSource } from '../../foundation/search/index.ts';
import type { PackRunRecord } from '../../foundation/service/index.ts';
import { openRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { runStatusLabel } from '../run-status.ts';
import { runTimeText } from '../runs/run-row-format.ts';
import { collectRuns } from '../runs-in-progress/run-listing.ts';
import { loadPackCards, packOfRun } from './pack-lookup.ts';
import type { PackCard } from '../packs/pack-cards.ts';

/** How many of the user's newest runs the search looks through. */
export const SEARCHED_RUNS = 200;

/** The user's packs, found by name and id; a pack opens its run-pack dialog. */
export const PACK_SEARCH_SOURCE: SearchSource = {
  kind: 'pack',
  async load() {
    const cards = await loadPackCards();
    return [...cards.values()].map(({ pack, entry }): SearchResult => ({
      kind: 'pack',
      id: pack.id,
      title: pack.name,
      detail: pack.slug === pack.id ? pack.id : `${pack.slug} · ${pack.id}`,
      terms: [pack.id, pack.slug],
      open: () => openRunDialog({ pack, licenseId: entry.id }),
    }));
  },
};

function runResult(run: PackRunRecord, cards: ReadonlyMap<string, PackCard>): SearchResult {
  const pack = packOfRun(cards, run.pack_id);
  const status = runStatusLabel(run.status) ?? run.status;
  return {
    kind: 'run',
    id: run.id,
    title: `${pack.name} · ${status}`,
    detail: `${run.id.slice(0, 8)} · ${runTimeText(run)}`,
    terms: [pack.name, run.pack_id, run.status],
    // A run is found by the start of its id, as ids are copied from logs and messages.
    prefixTerms: [run.id],
    open: () => openRunDialog({ pack, licenseId: run.license_id, existingRunId: run.id }),
  };
}

/** The user's newest runs, found by their pack's name, their status or the start of their id. */
export const RUN_SEARCH_SOURCE: SearchSource = {
  kind: 'run',
  async load() {
    // Without the packs' names the runs are still found, by their packs' ids.
    const [runs, cards] = await Promise.all([
      collectRuns('', SEARCHED_RUNS),
      loadPackCards().catch(() => new Map<string, PackCard>()),
    ]);
    return runs.map((run) => runResult(run, cards));
  },
};
