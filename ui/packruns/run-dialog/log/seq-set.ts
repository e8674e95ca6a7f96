// Sequence numbers count up from 1 within a run, so a bit per number keeps a
// million of them in 128 KiB, where a Set would take tens of megabytes. A
// number outside that range (which a well-behaved service never sends) is
// kept in a Set beside it, so every value is still remembered exactly.
const BITSET_LIMIT = 1 << 28;

export class SeqSet {
  private bits = new Uint32Array(1024);
  private readonly others = new Set<number>();

  /** Adds `seq` and says whether it was new. */
  add(seq: number): boolean {
    if (!Number.isInteger(seq) || seq < 0 || seq >= BITSET_LIMIT) {
      if (this.others.has(seq)) return false;
      this.others.add(seq);
      return true;
    }
    const word = seq >>> 5;
    if (word >= this.bits.length) this.grow(word);
    const mask = 1 << (seq & 31);
    const current = this.bits[word] ?? 0;
    if ((current & mask) !== 0) return false;
    this.bits[word] = current | mask;
    return true;
  }

  private grow(word: number): void {
    let length = this.bits.length;
    while (length <= word) length *= 2;
    const grown = new Uint32Array(length);
    grown.set(this.bits);
    this.bits = grown;
  }
}
