// The arithmetic of the library grid: columns, row height, which pages the rendered rows need,
// and where the alphabet rail jumps and which letter is current.
export const gridPageSize = 120;
export const gridGap = 16;
export const posterWidths: Record<string, number> = { compact: 148, comfortable: 182, large: 228 };

export function gridColumns(width: number, posterSize: string): number {
  const target = posterWidths[posterSize] ?? posterWidths.comfortable;
  return Math.max(2, Math.floor((width + gridGap) / (target + gridGap)));
}

export function estimatedRowHeight(width: number, columns: number, posterSize: string): number {
  const target = posterWidths[posterSize] ?? posterWidths.comfortable;
  const cell = width > 0 ? (width - gridGap * (columns - 1)) / columns : target;
  return cell * 1.5 + 52 + 22;
}

/** Pages from the one holding the first rendered item to the one holding the item after the last rendered row. */
export function pagesForRows(firstRow: number, lastRow: number, columns: number, total: number | null): number[] {
  const first = firstRow * columns;
  let after = (lastRow + 1) * columns;
  if (total !== null) after = Math.min(after, total - 1);
  if (after < first) return [];
  const pages: number[] = [];
  for (let p = Math.floor(first / gridPageSize); p <= Math.floor(after / gridPageSize); p++) pages.push(p);
  return pages;
}

export interface Letter {
  key: string;
  title: string;
  size: number;
}

/** The row that a click on the letter brings to the top: the titles before it, in rail order. */
export function rowOfLetter(letters: Letter[], index: number, columns: number): number {
  const before = letters.slice(0, index).reduce((n, letter) => n + letter.size, 0);
  return Math.floor(before / columns);
}

/** The letter whose titles hold the given item index, walking the rail in order. */
export function letterAt(letters: Letter[], itemIndex: number): string | null {
  let sum = 0;
  for (const letter of letters) {
    sum += letter.size;
    if (itemIndex < sum) return letter.key;
  }
  return letters.at(-1)?.key ?? null;
}

export interface RowWindow {
  /** First and last row to render (-1 when there are none). */
  first: number;
  last: number;
  /** The row at the top of the view, below an inset the toolbar covers. */
  top: number;
}

/**
 * The rows of equal height that lie in the view, with `overscan` more on each side; `offset` is
 * where the grid starts in its scroll area.
 */
export function rowsInView(scrollTop: number, viewHeight: number, offset: number, rowHeight: number, rows: number, overscan: number, inset = 0): RowWindow {
  if (rows <= 0 || rowHeight <= 0) return { first: 0, last: -1, top: 0 };
  const clamp = (row: number) => Math.min(rows - 1, Math.max(0, row));
  const start = scrollTop - offset;
  return {
    first: clamp(Math.floor(start / rowHeight) - overscan),
    last: clamp(Math.ceil((start + viewHeight) / rowHeight) - 1 + overscan),
    top: clamp(Math.floor((start + inset) / rowHeight)),
  };
}
