import { listUserPacks, type PackSummary } from '../../foundation/service/index.ts';
import { packCards, type PackCard } from '../packs/pack-cards.ts';

/** Each pack the user holds by its id, with the licence its runs start under; the first licence wins. */
export async function loadPackCards(): Promise<ReadonlyMap<string, PackCard>> {
  const byPack = new Map<string, PackCard>();
  for (const card of packCards(await listUserPacks())) {
    if (!byPack.has(card.pack.id)) byPack.set(card.pack.id, card);
  }
  return byPack;
}

/**
 * The pack a run names, as the dialog shows it. A run of a pack the user no
 * longer holds still opens, under its pack's id, as run history opens it.
 */
export function packOfRun(cards: ReadonlyMap<string, PackCard>, packId: string): PackSummary {
  return cards.get(packId)?.pack ?? { id: packId, slug: packId, name: packId };
}
