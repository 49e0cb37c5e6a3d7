// The student's page in a real browser: a connection cut for a while comes
// back by itself with the keys typed meanwhile, the keyboard stays on the
// terminal, the whole screen fits the window, touch keys, and what a screen
// reader is given.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { startClass, launchBrowser, signIn, rows, waitForRow, contrastProblems } from "./classroom_fixture.mjs";

const STUDENTS = [["ann", "ann-password-1"], ["bob", "bob-password-2"], ["cat", "cat-password-4"],
  ["eve", "eve-password-6"]];
const TEACHER = ["tess", "tess-password-3"];
const CUT_MS = 45000;
let cls;
let browser;

before(async () => {
  cls = await startClass(STUDENTS, TEACHER);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await cls?.stop();
});

async function student([name, password], options = { viewport: { width: 1100, height: 800 } }, origin = cls.origin) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await signIn(page, origin, name, password);
  await page.waitForFunction(() => window.corvelle && window.corvelle.ready, null, { timeout: 20000 });
  return { context, page };
}

// A TCP proxy in front of the server that the test can cut: every
// connection through it is dropped, and new ones refused, until it is mended.
async function cuttableProxy(target) {
  const port = Number(new URL(target).port);
  const open = new Set();
  let cut = false;
  const server = net.createServer((client) => {
    if (cut) return client.destroy();
    const upstream = net.connect(port, "127.0.0.1");
    open.add(client);
    open.add(upstream);
    client.pipe(upstream);
    upstream.pipe(client);
    const drop = () => { client.destroy(); upstream.destroy(); open.delete(client); open.delete(upstream); };
    client.on("error", drop).on("close", drop);
    upstream.on("error", drop).on("close", drop);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    cut() { cut = true; for (const s of open) s.destroy(); open.clear(); },
    mend() { cut = false; },
    close() { server.close(); for (const s of open) s.destroy(); },
  };
}

test("a connection cut for 45 s comes back by itself, and the keys typed meanwhile arrive in order", async () => {
  const proxy = await cuttableProxy(cls.origin);
  const s = await student(STUDENTS[0], { viewport: { width: 1100, height: 800 } }, proxy.origin);
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  await s.page.keyboard.press("Enter");
  await waitForRow(s.page, 8, "Data path:");
  await s.page.keyboard.type("before/");
  await waitForRow(s.page, 8, "before/");

  proxy.cut();
  await s.page.waitForFunction(() => !window.corvelle.open, null, { timeout: 10000 });
  await s.page.waitForSelector("#banner >> text=The connection to the classroom is lost.", { timeout: 10000 });
  await s.page.keyboard.type("while/away/");
  // Nothing was sent or lost: the screen is as it was.
  assert.match((await rows(s.page))[7], /before\/\.{3}/);
  await new Promise((r) => setTimeout(r, CUT_MS));
  assert.equal(await s.page.evaluate(() => window.corvelle.open), false);
  proxy.mend();

  // The longest wait between tries is 30 s.
  await s.page.waitForFunction(() => window.corvelle.ready, null, { timeout: 40000 });
  await waitForRow(s.page, 8, "before/while/away/");
  assert.match(await s.page.textContent("#banner"), /Connected again\. The keys typed meanwhile were sent\./);
  assert.deepEqual((await s.page.evaluate(() => window.corvelle.notices)).filter((n) => n !== "started"), ["resumed"]);
  // The terminal still has the keyboard.
  await s.page.keyboard.type("more");
  await waitForRow(s.page, 8, "before/while/away/more");
  await s.context.close();
  proxy.close();
});

test("after the run has ended, a new run takes the keys without a click into the terminal", async () => {
  const s = await student(STUDENTS[1]);
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  const focused = () => s.page.evaluate(() => document.activeElement?.classList.contains("xterm-helper-textarea"));
  assert.equal(await focused(), true);
  await s.page.keyboard.press("Escape");
  await s.page.waitForSelector("text=The run has ended.", { timeout: 20000 });
  assert.equal(await focused(), true);
  await s.page.click("text=Start a new run");
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  assert.equal(await focused(), true);
  await s.page.keyboard.press("Enter");
  await waitForRow(s.page, 8, "Data path:");
  // ENTER, with the notice up, starts a new run as the button does.
  await s.page.keyboard.type("nowhere/");
  await s.page.keyboard.press("Enter");
  await waitForRow(s.page, 16, "[ENTER] try again");
  await s.page.keyboard.press("Escape");
  await s.page.waitForSelector("text=The run has ended.", { timeout: 20000 });
  await s.page.keyboard.press("Enter");
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  await s.context.close();
});

test("the whole screen, all 25 rows, fits at 800 x 600, a phone held sideways and a wall screen", async () => {
  const sizes = [
    ["800 x 600", { viewport: { width: 800, height: 600 } }],
    ["a phone held sideways", { viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true }],
    ["a wall screen", { viewport: { width: 2560, height: 1440 } }],
  ];
  for (const [what, options] of sizes) {
    const s = await student(STUDENTS[2], options);
    await waitForRow(s.page, 23, "Press [ENTER] to continue");
    await s.page.waitForTimeout(300);
    const box = await s.page.evaluate(() => {
      const r = document.querySelector(".xterm-screen").getBoundingClientRect();
      const rows = document.querySelectorAll(".xterm-accessibility-tree > div");
      const last = rows[24]?.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
        lastRowBottom: last ? last.bottom : null };
    });
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.w && box.bottom <= box.h,
      `${what}: the screen at ${JSON.stringify(box)}`);
    // Neither squeezed nor stretched: 80 x 25 cells of the font's shape.
    const aspect = (box.right - box.left) / (box.bottom - box.top);
    assert.ok(aspect > 1.5 && aspect < 2.3, `${what}: aspect ${aspect}`);
    if (what === "a wall screen") assert.ok(box.right - box.left > 1600, `${what}: ${box.right - box.left} px wide`);
    await s.context.close();
  }
});

test("on a touch screen a row of ENTER, ESC and Backspace keys works the run", async () => {
  const desk = await student(STUDENTS[3]);
  assert.equal(await desk.page.isVisible("#touch-keys"), false);
  await desk.context.close();

  const s = await student(STUDENTS[3], { viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true });
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  assert.equal(await s.page.isVisible("#touch-keys"), true);
  await s.page.tap("#touch-keys >> text=ESC");
  await s.page.waitForSelector("text=The run has ended.", { timeout: 20000 });
  await s.page.tap("text=Start a new run");
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  await s.page.tap("#touch-keys >> text=ENTER");
  await waitForRow(s.page, 8, "Data path:");
  await s.page.keyboard.type("abc");
  await waitForRow(s.page, 8, "abc");
  await s.page.tap("#touch-keys >> text=Backspace");
  await s.page.waitForFunction(() => /Data path: +ab \./.test(window.corvelle.term.buffer.active.getLine(7).translateToString()),
    null, { timeout: 20000 });
  await s.context.close();
});

test("a screen reader is given the title page's text, and the keyboard alone reaches the page's buttons and comes back", async () => {
  const s = await student(STUDENTS[2]);
  await waitForRow(s.page, 23, "Press [ENTER] to continue");
  await s.page.waitForFunction(() => document.getElementById("page-text").textContent.includes("Press [ENTER]"),
    null, { timeout: 10000 });
  const announced = await s.page.$eval("#page-text", (e) => ({ text: e.textContent, live: e.getAttribute("aria-live") }));
  assert.equal(announced.live, "polite");
  for (const want of ["FINANCE MARKETING PRODUCTION PERSONNEL OTHER", "TO", "''CORVELLE FASHIONS LTD''",
    "A STRATEGIC MANAGEMENT BUSINESS SIMULATION", "Press [ENTER] to continue or Press [ESC] to exit"])
    assert.ok(announced.text.split("\n").includes(want), `"${want}" in ${JSON.stringify(announced.text)}`);
  // xterm.js's own reader rows hold the screen as it stands.
  await s.page.waitForFunction(() => {
    const rows = [...document.querySelectorAll(".xterm-accessibility-tree > div")].map((e) => e.textContent);
    return rows.length === 25 && rows[22].includes("Press [ENTER] to continue") && rows[15].includes("CORVELLE FASHIONS LTD");
  }, null, { timeout: 10000 });
  // Typing one key is not a new page: nothing more is announced.
  await s.page.keyboard.press("Enter");
  await waitForRow(s.page, 8, "Data path:");
  await s.page.waitForFunction(() => document.getElementById("page-text").textContent.includes("Data path:"),
    null, { timeout: 10000 });
  await s.page.keyboard.type("x");
  await waitForRow(s.page, 8, "x");
  await s.page.waitForTimeout(800);
  assert.doesNotMatch(await s.page.textContent("#page-text"), /Data path: x/);
  // Outside the DOS screen, the page's text meets WCAG AA.
  assert.deepEqual(await contrastProblems(s.page), []);
  // The keyboard alone reaches the page's buttons and comes back.
  await s.page.keyboard.press("Shift+Tab");
  assert.equal(await s.page.evaluate(() => document.activeElement.textContent), "Sign out");
  await s.page.keyboard.press("Tab");
  assert.equal(await s.page.evaluate(() => document.activeElement.classList.contains("xterm-helper-textarea")), true);
  const icon = await s.page.evaluate(async () => {
    const link = document.querySelector("link[rel=icon]");
    const res = await fetch(link.href);
    return [res.status, res.headers.get("content-type")];
  });
  assert.deepEqual(icon, [200, "image/svg+xml"]);
  await s.context.close();
});
