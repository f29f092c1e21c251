const units = ['KB', 'MB', 'GB', 'TB'];

/** Short size text; the decimal separator is a dot on purpose. */
export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  let x = n / 1024;
  let u = 0;
  while (x >= 1024 && u < units.length - 1) {
    x /= 1024;
    u++;
  }
  // toFixed rounds on the exact double and takes the larger value on a tie.
  return `${x.toFixed(x >= 100 ? 0 : 1)} ${units[u]}`;
}

/** Whole number grouped by thousands with dots, as pt-BR writes it. */
export function formatCount(n: number): string {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}
