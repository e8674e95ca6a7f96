/**
 * How many display rows each log line takes, with the sums the scroller needs
 * (rows before a line, the line at a row) in logarithmic time, so that a log
 * of a million lines can grow and be corrected line by line while it scrolls.
 * A Fenwick tree over the row counts, plus the counts themselves.
 */
export class RowIndex {
  // Node n of the tree lives at index n, so it has one entry more than lines.
  // Row sums stay far below 2^32 (a million lines of a thousand rows each),
  // so four bytes a node keep a million-line log's index at 8 MiB.
  private tree = new Uint32Array(1025);
  private counts = new Uint32Array(1024);
  private size = 0;
  private total = 0;

  get length(): number {
    return this.size;
  }

  get totalRows(): number {
    return this.total;
  }

  rowsOf(index: number): number {
    return this.counts[index] ?? 0;
  }

  push(rows: number): void {
    if (this.size === this.counts.length) this.grow();
    this.size += 1;
    const node = this.size;
    this.counts[node - 1] = rows;
    // A new last node covers the lines (node - lowest bit, node], most of
    // which came before it, so its sum is taken from those lines' prefix;
    // the rows before it are the total so far.
    this.tree[node] = rows + this.total - this.rowsBefore(node - (node & -node));
    this.total += rows;
  }

  set(index: number, rows: number): void {
    if (index < 0 || index >= this.size) return;
    this.add(index + 1, rows - (this.counts[index] ?? 0));
  }

  /** Rows taken by the lines before `index`. */
  rowsBefore(index: number): number {
    let sum = 0;
    for (let node = Math.min(index, this.size); node > 0; node -= node & -node) {
      sum += this.tree[node] ?? 0;
    }
    return sum;
  }

  /** The line that holds display row `row` (clamped to the last line). */
  lineAtRow(row: number): number {
    if (this.size === 0) return 0;
    let position = 0;
    let remaining = row;
    for (let step = highestPowerOfTwo(this.size); step > 0; step >>= 1) {
      const next = position + step;
      const value = this.tree[next] ?? 0;
      if (next <= this.size && value <= remaining) {
        position = next;
        remaining -= value;
      }
    }
    return Math.min(position, this.size - 1);
  }

  /** Replaces every count at once, in linear time, e.g. after the width changed. */
  rebuild(rowsOfLine: (index: number) => number): void {
    this.tree.fill(0);
    this.total = 0;
    for (let index = 0; index < this.size; index += 1) {
      const rows = rowsOfLine(index);
      this.counts[index] = rows;
      this.total += rows;
      const node = index + 1;
      this.tree[node] = (this.tree[node] ?? 0) + rows;
      const parent = node + (node & -node);
      if (parent <= this.size)
        this.tree[parent] = (this.tree[parent] ?? 0) + (this.tree[node] ?? 0);
    }
  }

  private add(node: number, delta: number): void {
    this.counts[node - 1] = (this.counts[node - 1] ?? 0) + delta;
    this.total += delta;
    for (let at = node; at <= this.size; at += at & -at) {
      this.tree[at] = (this.tree[at] ?? 0) + delta;
    }
  }

  private grow(): void {
    const counts = new Uint32Array(this.counts.length * 2);
    counts.set(this.counts);
    this.counts = counts;
    const tree = new Uint32Array(counts.length + 1);
    tree.set(this.tree);
    this.tree = tree;
  }
}

function highestPowerOfTwo(value: number): number {
  let power = 1;
  while (power * 2 <= value) power *= 2;
  return power;
}
