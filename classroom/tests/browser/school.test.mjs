// A school on one address: two servers on loopback behind nginx configured as
// docs/serving-a-school.md says, three classes spread over them. Students
// sign in and play through nginx in a real browser; a class's session opens
// nothing in another; a class moves between the servers with its students
// signed in; the operator's /metrics and /healthz.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, waitForRow } from "./classroom_fixture.mjs";
import {
  BASE, cli, makeClass, startServer, startNginx, get, postForm, upgradeStatus, metrics, sample,
} from "./school_fixture.mjs";

// The same name in two classes, with its own password in each.
const CLASSES = [
  { name: "7c", school: "a", student: ["ann", "ann-7c-password"], teacher: ["hale", "hale-password-1"] },
  { name: "8a", school: "a", student: ["ann", "ann-8a-password"], teacher: ["okoro", "okoro-password-2"] },
  { name: "9b", school: "b", student: ["cat", "cat-9b-password"], teacher: ["ruiz", "ruiz-password-3"] },
];
const STUDENT_NAMES = ["ann", "cat"];  // as words: "cannot" holds one

let dir, schools, servers, nginx, browser, mapFile;
const pages = {};  // class name -> { context, page } of its signed-in student

function writeMap() {
  cli(["school-map", "--out", mapFile, servers.a.origin, servers.b.origin]);
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "classroom-school-"));
  schools = { a: path.join(dir, "school-a"), b: path.join(dir, "school-b") };
  for (const s of Object.values(schools)) fs.mkdirSync(s);
  for (const c of CLASSES) makeClass(schools[c.school], c.name, [c.student], c.teacher);
  servers = { a: await startServer(schools.a), b: await startServer(schools.b) };
  mapFile = path.join(dir, "school-map.conf");
  writeMap();
  nginx = await startNginx(path.join(dir, "nginx"), mapFile);
  browser = await launchBrowser();
});

after(async () => {
  if (process.env.CLASSROOM_SHOW_LOGS) for (const s of Object.values(servers ?? {})) console.log(s.log());
  for (const p of Object.values(pages)) await p.context.close().catch(() => {});
  await browser?.close();
  await nginx?.stop();
  for (const s of Object.values(servers ?? {})) await s.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const classUrl = (name) => nginx.origin + BASE + name + "/";
const dataDir = (c, school = c.school) => path.join(fs.realpathSync(schools[school]), c.name, "students", c.student[0]);

async function signIn(context, c, password = c.student[1]) {
  const page = await context.newPage();
  await page.goto(classUrl(c.name));
  await page.fill("input[name=name]", c.student[0]);
  await page.fill("input[name=password]", password);
  await Promise.all([page.waitForNavigation(), page.click("button[type=submit]")]);
  return page;
}

async function playToNextModule(page, c) {
  await waitForRow(page, 23, "Press [ENTER] to continue");
  await page.keyboard.press("Enter");
  await waitForRow(page, 8, "Data path:");
  await page.keyboard.type(dataDir(c) + "/");
  await page.keyboard.press("Enter");
  await waitForRow(page, 5, "E N D O R S E M E N T");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => {
    const b = window.corvelle.term.buffer.active;
    for (let y = 0; y < 25; y++) if (b.getLine(y).translateToString().includes("PRORAT")) return true;
    return false;
  }, null, { timeout: 20000 });
}

test("a student of each class signs in through the one address and plays to the next module", async () => {
  // A wrong password first: refused by its own class, and counted there.
  const wrong = await browser.newContext();
  const refusedPage = await signIn(wrong, CLASSES[1], CLASSES[0].student[1]);
  await refusedPage.waitForSelector("text=Wrong name or password.");
  await wrong.close();

  await Promise.all(CLASSES.map(async (c) => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
    const page = await signIn(context, c);
    assert.equal(new URL(page.url()).pathname, BASE + c.name + "/");
    await page.waitForFunction(() => window.corvelle && window.corvelle.open, null, { timeout: 20000 });
    const [cookie] = (await context.cookies()).filter((k) => k.name === "corvelle_session");
    assert.equal(cookie.path, BASE + c.name + "/", "the session cookie is the class's own");
    pages[c.name] = { context, page };
  }));
  for (const c of CLASSES) {
    await playToNextModule(pages[c.name].page, c);
    assert.equal(fs.statSync(path.join(dataDir(c), "PRORAT.DAT")).size, 55, `${c.name}'s PRORAT.DAT`);
  }

  // While the runs are live: each server's figures, for its own classes only.
  for (const [school, server] of Object.entries(servers)) {
    const { text, samples } = await metrics(server.origin);
    for (const [, labels] of samples)
      for (const v of Object.values(labels)) assert.ok(!STUDENT_NAMES.includes(v), `a student's name in /metrics:\n${text}`);
    assert.doesNotMatch(text, /\b(ann|cat)\b/, "a student's name in /metrics");
    const mine = CLASSES.filter((c) => c.school === school);
    assert.equal(sample(samples, "corvelle_classroom_classes"), mine.length);
    for (const c of mine) {
      const cls = { class: c.name };
      assert.equal(sample(samples, "corvelle_classroom_runs", cls), 1, `${c.name} runs\n${text}`);
      assert.equal(sample(samples, "corvelle_classroom_connections", cls), 1, `${c.name} connections`);
      assert.equal(sample(samples, "corvelle_classroom_sign_ins_total", cls), 1, `${c.name} sign-ins`);
      assert.equal(sample(samples, "corvelle_classroom_runs_started_total", cls), 1, `${c.name} runs started`);
      assert.ok(sample(samples, "corvelle_classroom_key_echo_seconds_count", cls) >= 3, `${c.name} key echoes`);
      assert.equal(sample(samples, "corvelle_classroom_key_echo_seconds_bucket", { ...cls, le: "+Inf" }),
        sample(samples, "corvelle_classroom_key_echo_seconds_count", cls));
      assert.ok(sample(samples, "corvelle_classroom_key_echo_seconds_sum", cls) > 0);
    }
    assert.equal(sample(samples, "corvelle_classroom_refusals_total",
      { class: "8a", reason: "sign_in_wrong_password" }), school === "a" ? 1 : undefined);
    assert.ok(sample(samples, "process_resident_memory_bytes") > 1e6);
    assert.ok(sample(samples, "process_open_fds") > 3);
    assert.ok(sample(samples, "process_max_fds") >= sample(samples, "process_open_fds"));
  }

  // ESC leaves the next module: the run ends by itself, and is counted so.
  await pages["9b"].page.keyboard.press("Escape");
  await pages["9b"].page.waitForSelector("text=The run has ended.", { timeout: 20000 });
  const { samples } = await metrics(servers.b.origin);
  assert.equal(sample(samples, "corvelle_classroom_runs_ended_total", { class: "9b", how: "exited" }), 1);
  assert.equal(sample(samples, "corvelle_classroom_runs", { class: "9b" }), 0);
});

test("a session cookie of one class opens nothing in another", async () => {
  const [cookie] = (await pages["7c"].context.cookies()).filter((k) => k.name === "corvelle_session");
  const header = { Cookie: `corvelle_session=${cookie.value}`, Origin: nginx.origin };
  const cases = [
    { what: "its own class", name: "7c", page: "Signed in as", ws: 101 },
    { what: "a class of the same server (with the same student's name)", name: "8a", page: "Sign in", ws: 401 },
    { what: "a class of the other server", name: "9b", page: "Sign in", ws: 401 },
  ];
  for (const c of cases) {
    const page = await get(classUrl(c.name), header);
    assert.equal(page.status, 200, c.what);
    assert.ok(page.body.includes(c.page), `${c.what}: ${page.body}`);
    assert.equal(await upgradeStatus(classUrl(c.name) + "ws", header), c.ws, c.what);
  }
  // A teacher sees their own class only, and is nobody in another.
  const [teacher, password] = CLASSES[0].teacher;
  const signedIn = await postForm(classUrl("7c") + "signin", { name: teacher, password }, { Origin: nginx.origin });
  assert.equal(signedIn.status, 303, signedIn.body);
  const teacherCookie = signedIn.headers["set-cookie"][0];
  assert.match(teacherCookie, /; Path=\/school\/7c\/;/);
  const asTeacher = { Cookie: teacherCookie.split(";")[0] };
  const own = await get(classUrl("7c") + "teacher/class.json", asTeacher);
  assert.equal(own.status, 200);
  const students = JSON.parse(own.body).students;
  assert.deepEqual(students.map((s) => [s.name, s.run]), [["ann", true]], own.body);
  for (const name of ["8a", "9b"]) {
    const elsewhere = await get(classUrl(name) + "teacher/class.json", asTeacher);
    assert.equal(elsewhere.status, 303, `${name}: ${elsewhere.body}`);
    assert.equal(elsewhere.headers.location, BASE + name + "/");
  }
  // Nor does the browser send it there: the other class asks for a sign-in.
  const other = await pages["7c"].context.newPage();
  await other.goto(classUrl("8a"));
  await other.waitForSelector("input[name=password]");
  await other.goto(classUrl("8a") + "teacher");
  await other.waitForSelector("input[name=password]");
  await other.close();
});

test("a class moved from one server to the other keeps its students signed in", async () => {
  const c = CLASSES[1];  // 8a, on server a
  const from = path.join(schools.a, c.name);
  const leaving = path.join(schools.a, ".8a-leaving");
  const arriving = path.join(schools.b, ".8a-arriving");
  fs.renameSync(from, leaving);
  assert.deepEqual(await servers.a.rescan(["7c"]), ["7c"]);
  fs.cpSync(leaving, arriving, { recursive: true, preserveTimestamps: true });
  fs.renameSync(arriving, path.join(schools.b, c.name));
  assert.deepEqual(await servers.b.rescan(["8a", "9b"]), ["8a", "9b"]);
  writeMap();
  assert.match(fs.readFileSync(mapFile, "utf8"), /8a corvelle_school_2;/);
  nginx.reload();
  fs.rmSync(leaving, { recursive: true });

  // The same browser, without signing in again, gets its terminal from server b.
  const page = await pages[c.name].context.newPage();
  const deadline = Date.now() + 10000;
  for (;;) {
    await page.goto(classUrl(c.name));
    if (await page.$("#terminal")) break;
    assert.ok(Date.now() < deadline, "still asked to sign in after the move:\n" + (await page.content()));
    await new Promise((r) => setTimeout(r, 200));
  }
  await page.waitForFunction(() => window.corvelle && window.corvelle.open, null, { timeout: 20000 });
  await waitForRow(page, 23, "Press [ENTER] to continue");
  const b = await metrics(servers.b.origin);
  assert.equal(sample(b.samples, "corvelle_classroom_runs", { class: "8a" }), 1);
  const a = await metrics(servers.a.origin);
  assert.equal(sample(a.samples, "corvelle_classroom_runs", { class: "8a" }), undefined);
  assert.equal(sample(a.samples, "corvelle_classroom_runs_ended_total", { class: "8a", how: "server_stopping" }), 1);
  // The student's data came along.
  assert.equal(fs.statSync(path.join(dataDir(c, "b"), "PRORAT.DAT")).size, 55);
  await page.close();
});

test("/healthz is 503 while a class's database cannot be opened, and 200 again once it can", async () => {
  const roster = path.join(schools.b, "9b", "roster.db");
  const away = roster + ".away";
  const ok = await get(servers.b.origin + "/healthz");
  assert.equal(ok.status, 200, ok.body);
  assert.match(ok.body, /^ok: 2 classes/);
  fs.renameSync(roster, away);
  fs.mkdirSync(roster);
  try {
    const down = await get(servers.b.origin + "/healthz");
    assert.equal(down.status, 503, down.body);
    assert.match(down.body, /the database of class 9b cannot be opened/);
    assert.doesNotMatch(down.body, /8a/, "only the class at fault");
    assert.doesNotMatch(down.body, /\b(ann|cat)\b/, "a student's name in /healthz");
    assert.equal((await get(servers.a.origin + "/healthz")).status, 200, "the other server is well");
  } finally {
    fs.rmdirSync(roster);
    fs.renameSync(away, roster);
  }
  const back = await get(servers.b.origin + "/healthz");
  assert.equal(back.status, 200, back.body);
});
