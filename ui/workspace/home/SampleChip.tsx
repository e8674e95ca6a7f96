import type { LocalPackRecord } from '../catalogue/index.ts';
import { SAMPLE_PACKS } from '../catalogue/sample-data.ts';
import './sample-chip.css';

const SAMPLE_PACK_RECORDS: ReadonlySet<LocalPackRecord> = new Set(SAMPLE_PACKS);

/**
 * Whether what the catalogue holds is the built-in sample data: every pack
 * is one of the sample records themselves, so a pack read from anywhere else,
 * even under a sample pack's id, makes the figures real.
 */
export function isSampleCatalogue(packs: readonly LocalPackRecord[]): boolean {
  return packs.length > 0 && packs.every((pack) => SAMPLE_PACK_RECORDS.has(pack));
}

/** Says beside a panel's title that its figures are sample data, not the user's own. */
export function SampleChip() {
  return (
    <span
      className="sample-chip"
      data-testid="sample-chip"
      title="Sample figures, not read from your workspace"
    >
      Sample
    </span>
  );
}
