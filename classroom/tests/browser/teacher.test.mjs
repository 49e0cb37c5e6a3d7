// The teacher's page in a real browser: the class list follows each
// student page by page, a tile opens one student's screen full size and
// live, a run is ended and started afresh from there, and the class report
// holds each student's proration table.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startClass, launchBrowser, signIn, waitForRow, contrastProblems } from "./classroom_fixture.mjs";

const STUDENTS = [["ann", "ann-password-1"], ["bob", "bob-password-2"], ["dan", "dan-password-5"]];
const TEACHER = ["tess", "tess-password-3"];
let cls;
let browser;
let teacher;

before(async () => {
  cls = await startClass(STUDENTS, TEACHER);
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  page.on("dialog", (d) => d.accept());
  await signIn(page, cls.origin, ...TEACHER);
  teacher = { context, page };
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

// The tile's state as the teacher reads it.
async function tileState(name, state, timeout = 20000) {
  await teacher.page.waitForFunction(([n, s]) => {
    const t = document.querySelector(`.student[data-name="${n}"] .state`);
    return t && t.textContent.startsWith(s + (s === "not started" ? "" : " since"));
  }, [name, state], { timeout });
}

test("the class list follows each student page by page, and a student who has not started has a plain tile", async () => {
  await tileState("dan", "not started");
  // What the teacher sees: a plain tile for dan, a picture for a run.
  const shown = (name) => teacher.page.$eval(`.student[data-name="${name}"]`, (e) => {
    const visible = (q) => { const x = e.querySelector(q); return !!x && x.getClientRects().length > 0; };
    return { plain: visible(".plain"), picture: visible("img.screen"), actions: visible(".end") };
  });
  assert.deepEqual(await shown("dan"), { plain: true, picture: false, actions: false });

  const ann = await student(...STUDENTS[0]);
  await waitForRow(ann.page, 23, "Press [ENTER] to continue");
  await tileState("ann", "title page");
  await teacher.page.waitForFunction(() => document.querySelector('.student[data-name="ann"] img.screen'));
  assert.deepEqual(await shown("ann"), { plain: false, picture: true, actions: true });
  assert.match(await teacher.page.textContent('.student[data-name="ann"] .conn'), /^connected$/);
  assert.match(await teacher.page.textContent('.student[data-name="ann"] .key'), /^no key yet$/);
  const steps = [
    ["Enter", null, "data path field"],
    [null, "nowhere/at/all/", null],
    ["Enter", null, "recovery box"],
    ["Enter", null, "data path field"],
    [null, studentDir("ann") + "/", null],
    ["Enter", null, "endorsement page"],
    ["Enter", null, "next module"],
    ["Escape", null, "ended"],
  ];
  for (const [key, text, want] of steps) {
    if (key) await ann.page.keyboard.press(key);
    if (text) await ann.page.keyboard.type(text);
    if (want) await tileState("ann", want);
  }
  assert.match(await teacher.page.textContent('.student[data-name="ann"] .key'), /^last key at \d\d:\d\d:\d\d$/);
  await ann.context.close();
  await teacher.page.waitForFunction(() =>
    document.querySelector('.student[data-name="ann"] .conn').textContent === "away", null, { timeout: 20000 });
  assert.match(await teacher.page.textContent("#summary"), /^3 students, 0 runs, 0 connected$/);
  assert.deepEqual(await contrastProblems(teacher.page), []);
  assert.equal(await teacher.page.isVisible("#sandbox"), false);
});

test("a tile opens the student's screen full size, and it follows their keys", async () => {
  const bob = await student(...STUDENTS[1]);
  await waitForRow(bob.page, 23, "Press [ENTER] to continue");
  await tileState("bob", "title page");
  await teacher.page.click('.student[data-name="bob"] .open');
  await teacher.page.waitForSelector("#full[open]");
  const size = await teacher.page.$eval("#full-screen", (i) => i.getBoundingClientRect().width);
  assert.ok(size > 900, `the full-size screen is ${size} px wide`);
  const shows = (text) => teacher.page.waitForFunction(async (t) => {
    const src = document.getElementById("full-screen").src;
    const svg = await (await fetch(src)).text();
    return svg.includes(t);
  }, text, { timeout: 20000, polling: 300 });
  await shows("Press [ENTER] to continue");
  await bob.page.keyboard.press("Enter");
  await waitForRow(bob.page, 8, "Data path:");
  await bob.page.keyboard.type("watched");
  await shows("watched");
  await teacher.page.waitForFunction(() =>
    document.getElementById("full-title").textContent.startsWith("bob: data path field"), null, { timeout: 20000 });
  // Read only: the teacher's keys go nowhere.
  await teacher.page.keyboard.type("xyz");
  await new Promise((r) => setTimeout(r, 800));
  await waitForRow(bob.page, 8, "watched");
  assert.doesNotMatch(await bob.page.evaluate(() => window.corvelle.term.buffer.active.getLine(7).translateToString()), /xyz/);
  await teacher.page.keyboard.press("Escape");
  await teacher.page.waitForSelector("#full:not([open])", { state: "attached" });
  await bob.context.close();
});

test("the teacher ends a run and starts it afresh, with a confirmation, and the student's page says so", async () => {
  const bob = await student(...STUDENTS[1]);
  await waitForRow(bob.page, 8, "watched");
  await tileState("bob", "data path field");

  // Declined, nothing happens.
  teacher.page.removeAllListeners("dialog");
  teacher.page.once("dialog", (d) => d.dismiss());
  await teacher.page.click('.student[data-name="bob"] .end');
  await new Promise((r) => setTimeout(r, 1000));
  await tileState("bob", "data path field");
  assert.equal(await bob.page.evaluate(() => window.corvelle.ended), false);

  const asked = [];
  teacher.page.on("dialog", (d) => { asked.push(d.message()); d.accept(); });
  await teacher.page.click('.student[data-name="bob"] .end');
  await bob.page.waitForSelector("text=Your teacher has ended this run.", { timeout: 20000 });
  await tileState("bob", "ended");
  assert.match(asked[0], /^End the run of bob\?/);
  assert.match(await teacher.page.textContent("#action"), /The run of bob is ending\./);

  await teacher.page.click('.student[data-name="bob"] .afresh');
  await bob.page.waitForSelector("text=Your teacher has started your run afresh.", { timeout: 20000 });
  await waitForRow(bob.page, 23, "Press [ENTER] to continue");
  await tileState("bob", "title page");
  assert.match(asked[1], /^Start the run of bob afresh\?/);
  // The keyboard is the terminal's again, and reaches the new run.
  await bob.page.keyboard.press("Enter");
  await waitForRow(bob.page, 8, "Data path:");

  // A fresh start of a live run: ended, then a new one in its place.
  await teacher.page.click('.student[data-name="bob"] .afresh');
  await bob.page.waitForSelector("text=Your teacher has started your run afresh.", { timeout: 20000 });
  await waitForRow(bob.page, 23, "Press [ENTER] to continue");
  await tileState("bob", "title page");
  assert.equal(await bob.page.evaluate(() => window.corvelle.notices.includes("ended")), true);
  await bob.context.close();
});

test("the class report holds each student's state, times and proration table", async () => {
  // ann went through to the next module in the first test.
  const [download] = await Promise.all([
    teacher.page.waitForEvent("download"),
    teacher.page.click("text=CSV"),
  ]);
  const csv = fs.readFileSync(await download.path(), "utf8").split("\r\n");
  assert.equal(csv[0], "name,state,started,ended," + Array.from({ length: 11 }, (_, i) => `pair ${i + 1}`).join(","));
  const pairs = fs.readFileSync(path.join(studentDir("ann"), "PRORAT.DAT"), "latin1").split("\r\n").filter((l) => l);
  assert.equal(pairs.length, 11);
  const time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";
  assert.match(csv[1], new RegExp(`^ann,ended,${time},${time},` + pairs.map((p) => `"${p}"`).join(",") + "$"));
  assert.match(csv[2], new RegExp(`^bob,title page,${time},,{11}$`));
  assert.equal(csv[3], "dan,not started,,,,,,,,,,,,,");

  const json = await teacher.page.evaluate(async () => (await fetch("/teacher/report.json")).json());
  assert.deepEqual(json.students.map((s) => [s.name, s.state]), [["ann", "ended"], ["bob", "title page"], ["dan", "not started"]]);
  assert.deepEqual(json.students[0].proration, pairs.map((p) => p.split(",").map(Number)));
  assert.equal(json.students[2].proration, null);

  // Another site's page may not act for the teacher.
  const forged = await teacher.context.request.post(cls.origin + "/teacher/end", {
    headers: { Origin: "http://elsewhere.example" }, form: { student: "bob" } });
  assert.equal(forged.status(), 403);
  await tileState("bob", "title page");

  // A student may not read it, nor act on a run.
  const ann = await student(...STUDENTS[0]);
  const status = await ann.page.evaluate(async () => [
    (await fetch("/teacher/report.csv")).status,
    (await fetch("/teacher/end", { method: "POST", body: "student=bob",
      headers: { "Content-Type": "application/x-www-form-urlencoded" } })).status,
  ]);
  assert.deepEqual(status, [403, 403]);
  await ann.context.close();
});

test("a class served without the sandbox says so on the teacher's page", async () => {
  const open = await startClass([STUDENTS[0]], TEACHER, ["--no-sandbox"]);
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await signIn(page, open.origin, ...TEACHER);
    await page.waitForSelector("#sandbox", { state: "visible", timeout: 20000 });
    assert.match(await page.textContent("#sandbox"), /--no-sandbox: the students' runs are not kept apart/);
    assert.deepEqual(await contrastProblems(page), []);
    await context.close();
  } finally {
    await open.stop();
  }
});
