// The classroom behind Debian's nginx with TLS, as docs/serving-a-class.md
// sets it up: the configuration the package ships (its name, port,
// certificate and upstream filled in), a certificate made by openssl, and
// the server on loopback trusting the forwarded address from nginx only and
// checking Origin against the public name.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startClass, launchBrowser, signIn, waitForRow } from "./classroom_fixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const shipped = path.join(here, "../../packaging/nginx-classroom.conf");
const STUDENTS = [["ann", "ann-password-1"]];
const TEACHER = ["tess", "tess-password-3"];

function find(name, extra) {
  for (const dir of [...(process.env.PATH || "").split(":"), ...extra]) {
    const p = path.join(dir || ".", name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  return null;
}
const nginxProgram = find("nginx", ["/usr/sbin", "/sbin"]);

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

let dir;
let cls;
let nginx;
let nginxLog = "";
let origin;
let browser;

// The shipped site, for this machine: a port of its own on loopback, the
// test's certificate, and the server's port upstream.
function site(port, upstream) {
  let conf = fs.readFileSync(shipped, "utf8");
  const https = conf.indexOf("server {");
  const redirect = conf.indexOf("server {", https + 1);
  assert.ok(https > 0 && redirect > https, "the shipped file has the TLS site and the redirect");
  conf = conf.slice(0, redirect);
  conf = conf.replace(/listen \[::\]:443 ssl http2;\n/, "")
    .replace("listen 443 ssl http2;", `listen 127.0.0.1:${port} ssl http2;`)
    .replace(/server_name [^;]+;/, "server_name localhost;")
    .replace(/ssl_certificate [^;]+;/, `ssl_certificate ${dir}/cert.pem;`)
    .replace(/ssl_certificate_key [^;]+;/, `ssl_certificate_key ${dir}/key.pem;`)
    .replace("proxy_pass http://127.0.0.1:8080;", `proxy_pass http://127.0.0.1:${upstream};`);
  assert.match(conf, new RegExp(`proxy_pass http://127.0.0.1:${upstream};`));
  return conf;
}

before(async () => {
  if (!nginxProgram) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "classroom-nginx-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", `${dir}/key.pem`,
    "-out", `${dir}/cert.pem`, "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
  { stdio: "ignore" });
  const port = await freePort();
  origin = `https://localhost:${port}`;
  cls = await startClass(STUDENTS, TEACHER, ["--trusted-proxy", "127.0.0.1", "--public-origin", origin]);
  const upstream = new URL(cls.origin).port;
  // nginx as an ordinary user: everything it writes under the test's directory.
  for (const t of ["body", "proxy", "fastcgi", "uwsgi", "scgi"]) fs.mkdirSync(`${dir}/${t}`);
  fs.writeFileSync(`${dir}/site.conf`, site(port, upstream));
  fs.writeFileSync(`${dir}/nginx.conf`, `pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
events { worker_connections 64; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  include ${dir}/site.conf;
}
`);
  nginx = spawn(nginxProgram, ["-p", dir, "-c", `${dir}/nginx.conf`, "-g", "daemon off; master_process off;"],
    { stdio: ["ignore", "pipe", "pipe"] });
  nginx.stderr.on("data", (d) => { nginxLog += d; });
  // Up once it answers.
  for (let i = 0; ; i++) {
    const up = await new Promise((r) => {
      const c = net.connect(port, "127.0.0.1", () => { c.destroy(); r(true); });
      c.on("error", () => r(false));
    });
    if (up) break;
    if (i > 100 || nginx.exitCode !== null) throw new Error("nginx did not start: " + nginxLog);
    await new Promise((r) => setTimeout(r, 100));
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  nginx?.kill("SIGTERM");
  await cls?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test("through nginx with TLS a student plays and the teacher follows, and a forged address is not believed",
  { skip: nginxProgram ? false : "nginx is not installed (scripts/setup.sh test installs it)" }, async () => {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1100, height: 800 },
      extraHTTPHeaders: { "X-Forwarded-For": "203.0.113.9" } });
    const page = await context.newPage();
    await signIn(page, origin, ...STUDENTS[0]);
    await page.waitForFunction(() => window.corvelle && window.corvelle.ready, null, { timeout: 20000 });
    assert.equal(await page.evaluate(() => window.corvelle.socket.url.startsWith("wss://localhost:")), true);
    await waitForRow(page, 23, "Press [ENTER] to continue");
    await page.keyboard.press("Enter");
    await waitForRow(page, 8, "Data path:");

    const tcontext = await browser.newContext({ ignoreHTTPSErrors: true });
    const teacher = await tcontext.newPage();
    await signIn(teacher, origin, ...TEACHER);
    await teacher.waitForFunction(() => {
      const t = document.querySelector('.student[data-name="ann"] .state');
      return t && t.textContent.startsWith("data path field since");
    }, null, { timeout: 20000 });
    // nginx put the address it was reached from in X-Forwarded-For, over
    // what the browser sent.
    assert.match(cls.log(), /signed in ann from 127\.0\.0\.1/);
    assert.doesNotMatch(cls.log(), /203\.0\.113\.9/);
    await tcontext.close();
    await context.close();
  });
