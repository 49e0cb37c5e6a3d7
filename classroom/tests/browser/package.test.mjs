// The packages as a school installs them: the three Debian packages that
// `make package` leaves, unpacked into a scratch root; `init` without
// options, the server from there, a student signed in and on to the next
// module in the browser.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startClass, launchBrowser, signIn, waitForRow } from "./classroom_fixture.mjs";

const packages = process.env.CLASSROOM_PACKAGE_DIR;
const STUDENT = ["ann", "ann-password-1"];
const TEACHER = ["tess", "tess-password-3"];

// The newest package of that name.
function deb(name) {
  if (!packages || !fs.existsSync(packages)) return null;
  const found = fs.readdirSync(packages).filter((f) => f.startsWith(name + "_") && f.endsWith(".deb"))
    .map((f) => path.join(packages, f)).sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  return found[0] || null;
}

const debs = ["corvelle", "libcorvelle-dev", "corvelle-classroom"].map(deb);
const skip = debs.includes(null) ? `no packages in ${packages}: make package builds them` : false;
let root;
let cls;
let browser;

before(async () => {
  if (skip) return;
  root = fs.mkdtempSync(path.join(os.tmpdir(), "classroom-package-"));
  for (const d of debs) execFileSync("dpkg-deb", ["-x", d, root]);
  // init without options: the demo's next module and the Fellowship's text
  // come from the program's package.
  cls = await startClass([STUDENT], TEACHER, [], { server: path.join(root, "usr/bin/corvelle-classroom"), init: [], serve: [] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await cls?.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test("the installed server makes a class without options, serves it, and a student reaches the next module", { skip }, async () => {
  const template = path.join(cls.classDir, "template");
  assert.ok(fs.statSync(path.join(template, "PRESS.CHN")).size > 0);
  assert.equal(fs.readFileSync(path.join(template, "FAMS.TXT"), "utf8"),
    fs.readFileSync(path.join(root, "usr/share/corvelle/demo/FAMS.TXT"), "utf8"));

  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  await signIn(page, cls.origin, ...STUDENT);
  await page.waitForFunction(() => window.corvelle && window.corvelle.ready, null, { timeout: 20000 });
  await waitForRow(page, 23, "Press [ENTER] to continue");
  await page.keyboard.press("Enter");
  await waitForRow(page, 8, "Data path:");
  await page.keyboard.type(path.join(fs.realpathSync(cls.classDir), "students", STUDENT[0]) + "/");
  await page.keyboard.press("Enter");
  await waitForRow(page, 5, "E N D O R S E M E N T");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => {
    const b = window.corvelle.term.buffer.active;
    for (let y = 0; y < 25; y++) if (b.getLine(y).translateToString().includes("PRESS OFFICE - CORVELLE FASHIONS LTD")) return true;
    return false;
  }, null, { timeout: 20000 });
  // The installed page's files and the system's font are served.
  const assets = await page.evaluate(async () => Promise.all(
    ["/assets/xterm.js", "/assets/dos-mono.ttf", "/assets/favicon.svg"].map(async (a) => (await fetch(a)).status)));
  assert.deepEqual(assets, [200, 200, 200]);
  await context.close();
});
