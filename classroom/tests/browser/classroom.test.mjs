// The classroom in a real browser: two students at once, each in their own
// run and data directory; refusals; coming back to the same run; take-over.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {
  startClass, launchBrowser, signIn, rows, cells, waitForRow, expectedPages, expectedCells, differences,
  fontCodePoints,
} from "./classroom_fixture.mjs";

const STUDENTS = [["ann", "ann-password-1"], ["bob", "bob-password-2"], ["cat", "cat-password-4"]];
const TEACHER = ["tess", "tess-password-3"];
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

async function student(name, password) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  await signIn(page, cls.origin, name, password);
  await page.waitForFunction(() => window.corvelle && window.corvelle.ready, null, { timeout: 20000 });
  return { context, page };
}

const studentDir = (name) => path.join(fs.realpathSync(cls.classDir), "students", name);
const proratSize = (dir) => fs.statSync(path.join(dir, "PRORAT.DAT")).size;

test("two students at once see the title page cell for cell, colour for colour", async () => {
  const want = expectedPages().title;
  const [a, b] = await Promise.all([student(...STUDENTS[0]), student(...STUDENTS[1])]);
  for (const s of [a, b]) {
    await waitForRow(s.page, 23, "Press [ENTER] to continue");
    const wrong = differences(await cells(s.page), expectedCells(want));
    assert.deepEqual(wrong.slice(0, 10), [], (await rows(s.page)).join("\n"));
  }

  // Each goes on to the next module in their own directory, one after the other,
  // so that each PRORAT.DAT is seen to be written by its own run only.
  const template = path.join(cls.classDir, "template");
  for (const [s, [name]] of [[a, STUDENTS[0]], [b, STUDENTS[1]]]) {
    const dir = studentDir(name);
    await s.page.keyboard.press("Enter");
    await waitForRow(s.page, 8, "Data path:");
    await s.page.keyboard.type(dir + "/");
    await s.page.keyboard.press("Enter");
    await waitForRow(s.page, 5, "E N D O R S E M E N T");
    assert.equal(proratSize(dir), 0);
    await s.page.keyboard.press("Enter");
    await s.page.waitForFunction((d) => {
      const b = window.corvelle.term.buffer.active;
      for (let y = 0; y < 25; y++) if (b.getLine(y).translateToString().includes("PRORAT")) return true;
      return false;
    }, dir, { timeout: 20000 });
    assert.equal(proratSize(dir), 55, `${name}'s PRORAT.DAT`);
    assert.equal(proratSize(template), 0, "the template is untouched");
    const other = studentDir(name === "ann" ? "bob" : "ann");
    if (name === "ann") assert.equal(proratSize(other), 0, "bob's directory is untouched");
  }
  // ESC leaves the next module: the page says the run has ended and offers a new one.
  await a.page.keyboard.press("Escape");
  await a.page.waitForSelector("text=The run has ended.", { timeout: 20000 });
  await a.page.click("text=Start a new run");
  await waitForRow(a.page, 23, "Press [ENTER] to continue");
  await a.context.close();
  await b.context.close();
});

test("a wrong password is refused with a message and no terminal", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, cls.origin, "ann", "not-the-password");
  assert.match(await page.textContent(".refusal"), /Wrong name or password\./);
  assert.equal(await page.$("#terminal"), null);
  assert.equal((await context.cookies()).length, 0);
  await context.close();
});

test("a WebSocket without a session, or from another origin, is refused", async () => {
  // No session: a page of this server opened without signing in.
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(cls.origin + "/");
  const plain = await page.evaluate((url) => new Promise((resolve) => {
    const ws = new WebSocket(url);
    ws.onopen = () => resolve("open");
    ws.onclose = () => resolve("refused");
  }), cls.origin.replace("http", "ws") + "/ws");
  assert.equal(plain, "refused");
  assert.match(cls.log(), /refused a WebSocket from 127\.0\.0\.1: not signed in/);

  // Another origin: a signed-in student's browser on a page of another site.
  await signIn(page, cls.origin, ...STUDENTS[1]);
  const other = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<!DOCTYPE html><title>elsewhere</title>");
  });
  await new Promise((r) => other.listen(0, "127.0.0.1", r));
  const otherPage = await context.newPage();
  await otherPage.goto(`http://localhost:${other.address().port}/`);
  const cross = await otherPage.evaluate((url) => new Promise((resolve) => {
    const ws = new WebSocket(url);
    ws.onopen = () => resolve("open");
    ws.onclose = () => resolve("refused");
  }), cls.origin.replace("http", "ws") + "/ws");
  assert.equal(cross, "refused");
  assert.match(cls.log(), /refused a WebSocket from 127\.0\.0\.1: it came from another site \(Origin 'http:\/\/localhost:/);
  other.close();
  await context.close();
});

test("closing the page and signing in again shows the same screen and goes on", async () => {
  const first = await student(...STUDENTS[2]);
  await waitForRow(first.page, 23, "Press [ENTER] to continue");
  await first.page.keyboard.press("Enter");
  await waitForRow(first.page, 8, "Data path:");
  await first.page.keyboard.type("half/typed");
  await waitForRow(first.page, 8, "half/typed");
  const before = await cells(first.page);
  await first.context.close();

  const again = await student(...STUDENTS[2]);
  await waitForRow(again.page, 8, "half/typed");
  assert.deepEqual(differences(await cells(again.page), before), []);
  assert.ok((await again.page.evaluate(() => window.corvelle.notices)).includes("resumed"));
  for (let i = 0; i < "half/typed".length; i++) await again.page.keyboard.press("Backspace");
  await again.page.keyboard.type(studentDir("cat") + "/");
  await again.page.keyboard.press("Enter");
  await waitForRow(again.page, 5, "E N D O R S E M E N T");
  await again.context.close();
});

test("a second tab takes the run over and the first is told", async () => {
  const first = await student(...STUDENTS[1]);
  await first.page.waitForFunction(() => window.corvelle.notices.length > 0);
  const shown = await rows(first.page);
  const second = await first.context.newPage();
  await second.goto(cls.origin + "/");
  await second.waitForFunction(() => window.corvelle && window.corvelle.open, null, { timeout: 20000 });
  await first.page.waitForFunction(() => window.corvelle.takenOver, null, { timeout: 20000 });
  assert.match(await first.page.textContent("#status"), /taken over by another tab or device/);
  await second.waitForFunction((want) => {
    const b = window.corvelle.term.buffer.active;
    return b.getLine(0).translateToString() === want;
  }, shown[0], { timeout: 20000 });
  assert.deepEqual(await rows(second), shown);
  // The first tab does not quietly connect again.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await first.page.evaluate(() => window.corvelle.open), false);
  assert.equal(await second.evaluate(() => window.corvelle.open), true);
  await first.context.close();
});

test("the teacher sees every student's screen and who is connected", async () => {
  const s = await student(...STUDENTS[0]);
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, cls.origin, ...TEACHER);
  assert.match(page.url(), /\/teacher$/);
  await page.waitForFunction(() => document.querySelectorAll(".student img[src^='data:image/svg']").length >= 3,
    null, { timeout: 20000 });
  const states = await page.$$eval(".student", (els) => els.map((e) => [e.dataset.name, e.querySelector(".conn").textContent]));
  assert.deepEqual(states.map(([n]) => n), ["ann", "bob", "cat"]);
  assert.equal(states[0][1], "connected");
  await context.close();
  await s.context.close();
});

test("the page's font has every code page 437 glyph, and blinking cells blink", async () => {
  const font = path.join(process.env.CLASSROOM_WEB_DIR, "node_modules/dejavu-fonts-ttf/ttf/DejaVuSansMono.ttf");
  const has = fontCodePoints(font);
  const blanks = new Set([0x20, 0xa0]);  // code 0 and 32 are blanks, 255 a no-break space
  const missing = expectedPages().cp437.filter((cp) => cp !== 0 && !blanks.has(cp) && !has.has(cp));
  assert.deepEqual(missing.map((cp) => cp.toString(16)), []);

  const s = await student(...STUDENTS[0]);
  assert.equal(await s.page.evaluate(() => document.fonts.check('18px "CorvelleDOS"')), true);
  // Text with the blink attribute, written into this page's terminal only.
  await s.page.evaluate(() => window.corvelle.term.write("\x1b[25;1H\x1b[5;93;41mWAIT\x1b[0m"));
  await s.page.waitForFunction(() => window.corvelle.blink.blinkingCells() === 4);
  // Half the time the four cells are covered with their background (red).
  const cover = await s.page.waitForFunction(() => {
    const d = document.querySelectorAll(".blink-cover");
    return d.length === 1 && getComputedStyle(d[0]).backgroundColor;
  }, null, { timeout: 2000 });
  assert.equal(await cover.jsonValue(), "rgb(170, 0, 0)");
  await s.page.waitForFunction(() => document.querySelectorAll(".blink-cover").length === 0, null, { timeout: 2000 });
  await s.context.close();
});
