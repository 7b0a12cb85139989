// Waits until `probe` gives something truthy and gives it back; fails with
// `what` after `ms`. What the page's drivers (the page test, the tab's
// bench) wait with.
export async function until(what, probe, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
