// The library benchmark's baselines: bare documents that do what the grid does on screen, with
// no application around them.

/** What the page did to open the section: its first-page request and the posters of its view. */
export interface OpenWork {
  /** The first page's address, exactly as the page asked for it. */
  pageUrl: string;
  /** The request headers the page sent with it (the same ones make the same preflight). */
  headers: Record<string, string>;
  /** The poster addresses of each row in view, top row first, each row in order. */
  rows: string[][];
  /** The size a poster is drawn at, in CSS pixels. */
  cover: { width: number; height: number };
}

/**
 * A document that, when `openBare(work, rows)` is called, requests the first page, reads its
 * answer and then shows the posters of the first `rows` rows in view (all of them when omitted),
 * row by row at the same size, as plain images. It answers the time to the answer read and the
 * time to every poster of the first row loaded and decoded, in milliseconds from the call.
 */
export const bareOpenPage = `<!doctype html>
<meta charset="utf-8">
<style>html,body{margin:0;background:#090a0c}.row{display:flex;gap:16px;padding:0 48px 16px}.row img{object-fit:cover;border-radius:8px}</style>
<script>
window.openBare = async (work, rows = work.rows.length) => {
  const started = performance.now();
  const response = await fetch(work.pageUrl, { headers: work.headers });
  await response.json();
  const request = performance.now() - started;
  const shown = work.rows.slice(0, rows).map((posters) => {
    const row = document.body.appendChild(document.createElement("div"));
    row.className = "row";
    return posters.map((src) => new Promise((resolve, reject) => {
      const image = new Image(work.cover.width, work.cover.height);
      image.onload = () => image.decode().then(() => resolve(performance.now() - started), reject);
      image.onerror = () => reject(new Error("a poster did not load: " + src));
      image.src = src;
      row.appendChild(image);
    }));
  });
  const ready = Math.max(...(await Promise.all(shown[0])));
  // The turn ends with every poster shown, so that none of this one's work runs into the next.
  await Promise.all(shown.flat());
  return { request, ready };
};
</script>`;

/** The same number of rows of plain boxes in a virtual list, in a scroll area with the id "s". */
export const bareListPage = (rows: number, columns: number, rowHeight: number) => `<!doctype html>
<style>html,body{margin:0;height:100%;overflow:hidden;background:#090a0c}#s{position:absolute;inset:0;overflow-y:auto}
#l{position:relative}.r{position:absolute;left:0;right:0;display:grid;grid-template-columns:repeat(${columns},1fr);gap:16px;padding:0 48px}
.b{height:${Math.round(rowHeight - 22)}px;border-radius:8px;background:#2a2e33}</style>
<div id="s"><div id="l" style="height:${rows * rowHeight}px"></div></div>
<script>
const s = document.getElementById("s"), l = document.getElementById("l"), shown = new Map();
function draw() {
  const first = Math.max(0, Math.floor(s.scrollTop / ${rowHeight}) - 3);
  const last = Math.min(${rows} - 1, Math.ceil((s.scrollTop + s.clientHeight) / ${rowHeight}) + 3);
  for (const [i, row] of shown) if (i < first || i > last) { row.remove(); shown.delete(i); }
  for (let i = first; i <= last; i++) if (!shown.has(i)) {
    const row = document.createElement("div"); row.className = "r"; row.style.transform = "translateY(" + i * ${rowHeight} + "px)";
    for (let c = 0; c < ${columns}; c++) { const b = document.createElement("div"); b.className = "b"; row.appendChild(b); }
    l.appendChild(row); shown.set(i, row);
  }
}
s.addEventListener("scroll", draw); draw();
</script>`;
