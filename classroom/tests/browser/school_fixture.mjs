// A school for the browser tests: school directories of classes, a server for
// each, and Debian's nginx in front configured by the files that
// docs/serving-a-school.md shows, each process on a free loopback port.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { program } from "./classroom_fixture.mjs";

const build = process.env.CLASSROOM_BUILD_DIR;
const docs = process.env.CLASSROOM_DOCS_DIR;
if (!docs) throw new Error("CLASSROOM_DOCS_DIR is set by ctest");
export const BASE = "/school/";
// Debian's own python, whose prometheus-client the set-up installs.
const PYTHON = "/usr/bin/python3";

export function cli(args) {
  const r = spawnSync(program, args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`corvelle-classroom ${args.join(" ")}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

// A class in `school` named `name` with these people ([name, password]).
export function makeClass(school, name, students, teacher) {
  const dir = path.join(school, name);
  cli(["init", dir, "--next-module", path.join(build, "press-demo")]);
  const csv = path.join(school, `.${name}.csv`);
  fs.writeFileSync(csv, students.map(([n, p]) => `${n},${p}\n`).join(""));
  cli(["add-student", "--class", dir, "--from-csv", csv]);
  fs.writeFileSync(csv, `${teacher[0]},${teacher[1]}\n`);
  cli(["add-teacher", "--class", dir, "--from-csv", csv]);
  fs.rmSync(csv);
  return dir;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function exited(child) {
  return new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.on("exit", r)));
}

// `corvelle-classroom serve SCHOOL` behind the proxy on loopback.
export async function startServer(school) {
  const server = spawn(program, ["serve", school, "--port", "0", "--run-memory", "0", "--base-path", BASE,
    "--trusted-proxy", "127.0.0.1"], { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  server.stderr.on("data", (d) => { log += d; });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the server did not start: " + out + log)), 30000);
    server.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/school\//);
      if (m && out.includes("at most")) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    server.on("exit", (code) => reject(new Error(`the server ended (${code}): ${out}${log}`)));
  });
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    log: () => log,
    // SIGHUP, then the school's classes as the server lists them once it has read them.
    async rescan(want) {
      server.kill("SIGHUP");
      const deadline = Date.now() + 10000;
      for (;;) {
        const list = (await get(`http://127.0.0.1:${port}/classes`)).body.split("\n").filter(Boolean);
        if (JSON.stringify(list) === JSON.stringify(want) || Date.now() > deadline) return list;
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    async stop() {
      server.kill("SIGTERM");
      await exited(server);
    },
  };
}

// The fenced nginx blocks of the school's page, in order: the http-level file
// and the location.
export function documentedNginx() {
  const text = fs.readFileSync(path.join(docs, "serving-a-school.md"), "utf8");
  const blocks = [...text.matchAll(/```nginx\n([\s\S]*?)```/g)].map((m) => m[1]);
  if (blocks.length !== 2) throw new Error(`serving-a-school.md has ${blocks.length} nginx blocks, not 2`);
  return { http: blocks[0], location: blocks[1] };
}

// nginx in the foreground with everything of its own under `dir`.
export async function startNginx(dir, mapFile) {
  fs.mkdirSync(dir, { recursive: true });
  // Run by root, its workers drop to nobody, who must reach its files.
  fs.chmodSync(dir, 0o755);
  const doc = documentedNginx();
  const port = await freePort();
  const conf = path.join(dir, "nginx.conf");
  const root = process.getuid?.() === 0;
  fs.writeFileSync(conf, `${root ? "user nobody nogroup;\n" : ""}daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 256; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
${doc.http.replace("/etc/nginx/corvelle-school-map.conf", mapFile)}
  server {
    listen 127.0.0.1:${port};
${doc.location}
  }
}
`);
  const args = ["-p", dir, "-c", conf, "-e", path.join(dir, "error.log")];
  const check = spawnSync("nginx", [...args, "-t"], { encoding: "utf8" });
  if (check.status !== 0) throw new Error("nginx -t: " + check.stderr);
  const nginx = spawn("nginx", args, { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  nginx.stderr.on("data", (d) => { err += d; });
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      await get(`http://127.0.0.1:${port}/`);
      break;
    } catch (e) {
      if (Date.now() > deadline || nginx.exitCode !== null) throw new Error("nginx did not start: " + err);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return {
    origin: `http://127.0.0.1:${port}`,
    reload() {
      const r = spawnSync("nginx", [...args, "-s", "reload"], { encoding: "utf8" });
      if (r.status !== 0) throw new Error("nginx -s reload: " + r.stderr);
    },
    errors: () => fs.readFileSync(path.join(dir, "error.log"), "utf8"),
    async stop() {
      nginx.kill("SIGQUIT");
      const timer = setTimeout(() => nginx.kill("SIGKILL"), 5000);
      await exited(nginx);
      clearTimeout(timer);
    },
  };
}

// One request; the status, headers and body.
export function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers, agent: false }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (d) => { body += d; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.setTimeout(10000, () => req.destroy(new Error("no answer from " + url)));
    req.on("error", reject);
  });
}

// A form posted; the status, headers and body.
export function postForm(url, fields, headers = {}) {
  return new Promise((resolve, reject) => {
    const body = new URLSearchParams(fields).toString();
    const req = http.request(url, {
      method: "POST", agent: false,
      headers: { "Content-Type": "application/x-www-form-urlencoded", "Content-Length": body.length, ...headers },
    }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.setTimeout(10000, () => req.destroy(new Error("no answer from " + url)));
    req.on("error", reject);
    req.end(body);
  });
}

// A WebSocket upgrade's answer: 101, or the refusal's status.
export function upgradeStatus(url, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      agent: false,
      headers: {
        Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", ...headers,
      },
    });
    req.on("upgrade", (res, socket) => { socket.destroy(); resolve(101); });
    req.on("response", (res) => { res.resume(); resolve(res.statusCode); });
    req.setTimeout(10000, () => req.destroy(new Error("no answer from " + url)));
    req.on("error", reject);
    req.end();
  });
}

// /metrics read by the Prometheus text parser: [name, labels, value] samples.
export async function metrics(origin) {
  const res = await get(origin + "/metrics");
  if (res.status !== 200) throw new Error(`/metrics answered ${res.status}`);
  const r = spawnSync(PYTHON, [path.join(path.dirname(new URL(import.meta.url).pathname), "parse_metrics.py")],
    { input: res.body, encoding: "utf8" });
  if (r.status !== 0) throw new Error("the parser refused /metrics: " + r.stderr + "\n" + res.body);
  return { text: res.body, samples: JSON.parse(r.stdout) };
}

// The value of one sample, by name and the labels given (others ignored); undefined when absent.
export function sample(samples, name, labels = {}) {
  const found = samples.find(([n, l]) => n === name && Object.entries(labels).every(([k, v]) => l[k] === v));
  return found?.[2];
}
