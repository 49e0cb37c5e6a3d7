// A class and its server for the browser tests, and Debian's chromium
// driven by playwright-core (its own browser download is not used).
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const build = process.env.CLASSROOM_BUILD_DIR;
const web = process.env.CLASSROOM_WEB_DIR;
if (!build || !web) throw new Error("CLASSROOM_BUILD_DIR and CLASSROOM_WEB_DIR are set by ctest");
const require = createRequire(path.join(web, "package.json"));
const { chromium } = require("playwright-core");
export const program = path.join(build, "corvelle-classroom");

function cli(args, server = program) {
  const r = spawnSync(server, args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`corvelle-classroom ${args.join(" ")}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

export function expectedPages() {
  return JSON.parse(execFileSync(process.env.CLASSROOM_EXPECTED, { encoding: "utf8" }));
}

// A fresh class with these students and one teacher, and its server: the
// build's, or another (`server`, with `init` its arguments after the class
// directory and `serve` its options).
export async function startClass(students, teacher, extra = [], other = {}) {
  const serverProgram = other.server || program;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "classroom-browser-"));
  const classDir = path.join(dir, "class");
  cli(["init", classDir, ...(other.init || ["--next-module", path.join(build, "press-demo")])], serverProgram);
  const csv = path.join(dir, "students.csv");
  fs.writeFileSync(csv, students.map(([n, p]) => `${n},${p}\n`).join(""));
  cli(["add-student", "--class", classDir, "--from-csv", csv], serverProgram);
  fs.writeFileSync(csv, `${teacher[0]},${teacher[1]}\n`);
  cli(["add-teacher", "--class", classDir, "--from-csv", csv], serverProgram);
  // The tests' program has the address sanitizer, which needs more address
  // space than a run is given.
  const options = other.serve || ["--run-memory", "0"];
  const server = spawn(serverProgram, ["serve", classDir, "--port", "0", ...options, ...extra],
    { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  server.stderr.on("data", (d) => { log += d; });
  const origin = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the server did not start: " + out + log)), 30000);
    server.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m && out.includes("at most")) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${m[1]}`);
      }
    });
    server.on("exit", (code) => reject(new Error(`the server ended (${code}): ${out}${log}`)));
  });
  return {
    classDir,
    origin,
    log: () => log,
    async stop() {
      server.kill("SIGINT");  // the class ends with its runs
      await new Promise((r) => server.exitCode !== null ? r() : server.on("exit", r));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  // The flags that keep chromium from reaching out on a closed network; its
  // own sandbox is turned off only for root, where it cannot start at all.
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const executablePath = process.env.CLASSROOM_CHROMIUM || findOnPath("chromium");
  return chromium.launch({ executablePath, args });
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const p = path.join(dir || ".", name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  throw new Error(`${name} is not on PATH (scripts/setup.sh installs it)`);
}

export async function signIn(page, origin, name, password) {
  await page.goto(origin + "/");
  await page.fill("input[name=name]", name);
  await page.fill("input[name=password]", password);
  await Promise.all([page.waitForNavigation(), page.click("button[type=submit]")]);
}

// The terminal's 25 rows as text, from xterm.js's buffer.
export async function rows(page) {
  return page.evaluate(() => {
    const b = window.corvelle.term.buffer.active;
    const out = [];
    for (let y = 0; y < 25; y++) out.push(b.getLine(y).translateToString(false));
    return out;
  });
}

// Every cell as the browser's terminal holds it: glyph, DOS colours (-1 the
// terminal's default) and blink.
export async function cells(page) {
  return page.evaluate(() => {
    const ansiToDos = [0, 4, 2, 6, 1, 5, 3, 7];
    const dos = (palette, index) => (palette && index < 16 ? ansiToDos[index & 7] + (index & 8) : -1);
    const b = window.corvelle.term.buffer.active;
    const cell = b.getNullCell();
    const out = [];
    for (let y = 0; y < 25; y++) {
      const line = b.getLine(y);
      const row = [];
      for (let x = 0; x < 80; x++) {
        line.getCell(x, cell);
        const fg = dos(cell.isFgPalette(), cell.getFgColor());
        const bg = dos(cell.isBgPalette(), cell.getBgColor());
        row.push({ ch: cell.getChars() || " ", fg, bg, blink: !!cell.isBlink() });
      }
      out.push(row);
    }
    return out;
  });
}

export async function waitForRow(page, row, text, timeout = 20000) {
  await page.waitForFunction(([r, t]) => {
    const term = window.corvelle && window.corvelle.term;
    const line = term && term.buffer.active.getLine(r - 1);
    return !!line && line.translateToString(false).includes(t);
  }, [row, text], { timeout });
}

export async function typeKeys(page, text) {
  await page.keyboard.type(text);
}

// Cells that differ as a person sees them, "(row,col) got ... want ...". A
// blank shows only its background: where the program erased rather than wrote
// (the terminal erases in the current background), the browser's terminal
// keeps no foreground for it, so a blank's foreground is not compared.
export function differences(got, want) {
  const blank = (ch) => ch === " " || ch === "\u00a0";
  const out = [];
  for (let r = 0; r < 25; r++)
    for (let c = 0; c < 80; c++) {
      const g = got[r][c];
      const w = want[r][c];
      if (g.ch !== w.ch || g.bg !== w.bg || g.blink !== w.blink || (!blank(w.ch) && g.fg !== w.fg))
        out.push(`(${r + 1},${c + 1}) got ${JSON.stringify(g)} want ${JSON.stringify(w)}`);
    }
  return out;
}

// The expected page as cells, from its rows and DOS attributes.
export function expectedCells(page) {
  return page.rows.map((row, r) => [...row].map((ch, c) => {
    const attr = page.attrs[r][c];
    return { ch, fg: attr & 15, bg: (attr >> 4) & 7, blink: attr >= 0x80 };
  }));
}

// The code points a TrueType font has glyphs for, from its cmap table
// (formats 4 and 12, the ones a Unicode font carries).
export function fontCodePoints(file) {
  const b = fs.readFileSync(file);
  const u16 = (o) => b.readUInt16BE(o);
  const u32 = (o) => b.readUInt32BE(o);
  const tables = u16(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    const rec = 12 + 16 * i;
    if (b.toString("latin1", rec, rec + 4) === "cmap") cmap = u32(rec + 8);
  }
  if (cmap < 0) throw new Error(`${file} has no cmap table`);
  const points = new Set();
  for (let i = 0; i < u16(cmap + 2); i++) {
    const sub = cmap + u32(cmap + 4 + 8 * i + 4);
    const format = u16(sub);
    if (format === 4) {
      const segs = u16(sub + 6) / 2;
      const ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
      for (let s = 0; s < segs; s++) {
        const start = u16(starts + 2 * s), end = u16(ends + 2 * s);
        const delta = u16(deltas + 2 * s), ro = u16(offsets + 2 * s);
        for (let c = start; c <= end && c !== 0xffff; c++) {
          const glyph = ro === 0 ? (c + delta) & 0xffff : u16(offsets + 2 * s + ro + 2 * (c - start));
          if (glyph !== 0) points.add(c);
        }
      }
    } else if (format === 12) {
      for (let g = 0; g < u32(sub + 12); g++) {
        const rec = sub + 16 + 12 * g;
        for (let c = u32(rec); c <= u32(rec + 4); c++) points.add(c);
      }
    }
  }
  return points;
}

// Text outside the DOS screen whose contrast with what is behind it is
// below WCAG AA (4.5 to 1, 3 to 1 for large text), as "text: ratio".
export async function contrastProblems(page) {
  return page.evaluate(() => {
    const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const behind = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const out = [];
    for (const el of document.querySelectorAll("body *")) {
      if (el.closest(".xterm, #terminal, .screen, #full-screen, .visually-hidden, [hidden]")) continue;
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      if (!own || el.getClientRects().length === 0) continue;
      const s = getComputedStyle(el);
      const a = lum(rgb(s.color)), b = lum(behind(el));
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
      if (ratio < (large ? 3 : 4.5)) out.push(`${el.textContent.trim().slice(0, 40)}: ${ratio.toFixed(2)}`);
    }
    return out;
  });
}
