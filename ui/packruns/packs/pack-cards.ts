import type { PackEntry, PackSummary } from '../../foundation/service/index.ts';

export interface PackCard {
  readonly pack: PackSummary;
  readonly entry: PackEntry;
}

/**
 * One card per entry, in the service's order: the entry's pack, or for an
 * entry that names only a slug, a pack made of that slug; an entry with
 * neither gives no card.
 */
export function packCards(entries: readonly PackEntry[]): PackCard[] {
  const cards: PackCard[] = [];
  for (const entry of entries) {
    if (entry.pack !== undefined && entry.pack !== null) {
      cards.push({ pack: entry.pack, entry });
    } else if (typeof entry.pack_slug === 'string' && entry.pack_slug !== '') {
      const slug = entry.pack_slug;
      cards.push({ pack: { id: slug, slug, name: slug }, entry });
    }
  }
  return cards;
}

/** The card of the first entry that carries this pack: its licence runs the pack. */
export function cardForPack(cards: readonly PackCard[], packId: string): PackCard | undefined {
  return cards.find((card) => card.pack.id === packId);
}

export function versionText(pack: PackSummary): string {
  return typeof pack.version === 'string' && pack.version !== '' ? `v${pack.version}` : 'latest';
}

export function screenshotAddress(pack: PackSummary): string | undefined {
  const first: unknown = pack.screenshots?.[0];
  return first === undefined || first === null ? undefined : String(first);
}
