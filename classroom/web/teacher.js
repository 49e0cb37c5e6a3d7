// The teacher's page: the class as a list of tiles, one per student, with
// where their run stands, since when, whether they are connected, their last
// key and their screen; a tile opens that screen full size, live. Refreshed
// every two seconds.
(function () {
  "use strict";
  const REFRESH_MS = 2000;
  const FULL_REFRESH_MS = 400;  // the full-size screen follows the student's keys
  // The class's root: this script is served from ROOT/assets/.
  const CLASS_ROOT = new URL("..", document.currentScript.src);
  const grid = document.getElementById("grid");
  const summary = document.getElementById("summary");
  const action = document.getElementById("action");
  const sandbox = document.getElementById("sandbox");
  const full = document.getElementById("full");
  const fullTitle = document.getElementById("full-title");
  const fullScreen = document.getElementById("full-screen");
  const tiles = new Map();
  let watching = null;  // the student whose screen is open full size

  // "1 run", "2 runs".
  function count(n, one, many) {
    return n + " " + (n === 1 ? one : many);
  }

  function clock(iso) {
    return new Date(iso).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
  }

  function ago(iso) {
    const seconds = Math.max(0, Math.round((Date.now() - Date.parse(iso)) / 1000));
    if (seconds < 60) return count(seconds, "second", "seconds");
    if (seconds < 3600) return count(Math.floor(seconds / 60), "minute", "minutes");
    return count(Math.floor(seconds / 3600), "hour", "hours") + " " + count(Math.floor((seconds % 3600) / 60), "minute", "minutes");
  }

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  async function act(name, afresh) {
    const question = afresh
      ? "Start the run of " + name + " afresh? The run is ended and a new one starts at the title page."
      : "End the run of " + name + "? What is on " + name + "'s screen is lost.";
    if (!window.confirm(question)) return;
    try {
      const res = await fetch(new URL(afresh ? "teacher/restart" : "teacher/end", CLASS_ROOT), {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: "student=" + encodeURIComponent(name),
      });
      const answer = await res.json();
      action.textContent = answer.message;
    } catch (e) {
      action.textContent = "The server did not answer; try again.";
    }
    refresh(false);
  }

  function tile(name) {
    let t = tiles.get(name);
    if (t) return t;
    const root = el("section", "student");
    root.dataset.name = name;
    const head = el("div", "who");
    const label = el("h2", "name", name);
    const conn = el("span", "conn");
    head.append(label, conn);
    const where = el("p", "state");
    const key = el("p", "key");
    const open = el("button", "open");
    open.type = "button";
    open.setAttribute("aria-label", "Open the screen of " + name + " full size");
    open.addEventListener("click", () => openFull(name));
    const img = el("img", "screen");
    img.alt = "";
    const plain = el("div", "plain", "Not started yet");
    const actions = el("div", "actions");
    const end = el("button", "end", "End run");
    end.type = "button";
    end.addEventListener("click", () => act(name, false));
    const afresh = el("button", "afresh", "Start afresh");
    afresh.type = "button";
    afresh.addEventListener("click", () => act(name, true));
    actions.append(end, afresh);
    root.append(head, where, key, plain, open, actions);
    grid.appendChild(root);
    t = { root, conn, where, key, open, img, plain, end, afresh, svg: "", student: null };
    tiles.set(name, t);
    return t;
  }

  function show(t, s) {
    t.student = s;
    t.root.dataset.state = s.run ? s.state : "not started";
    if (!s.run) {
      t.where.textContent = "not started";
      t.conn.textContent = "";
      t.key.textContent = "";
      t.plain.hidden = false;
      t.open.hidden = true;
      t.end.hidden = t.afresh.hidden = true;
      return;
    }
    t.plain.hidden = true;
    t.open.hidden = false;
    t.end.hidden = !s.live;
    t.afresh.hidden = false;
    t.where.textContent = s.state + " since " + clock(s.state_since) + " (" + ago(s.state_since) + ")";
    t.conn.textContent = s.connected ? "connected" : "away";
    t.conn.className = "conn " + (s.connected ? "on" : "off");
    t.key.textContent = s.last_key ? "last key at " + clock(s.last_key) : "no key yet";
    if (s.svg && s.svg !== t.svg) {
      t.svg = s.svg;
      t.img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(s.svg);
      if (!t.img.parentNode) t.open.appendChild(t.img);
    }
    if (watching === s.name) fullTitle.textContent = s.name + ": " + s.state + (s.connected ? "" : " (away)");
  }

  function openFull(name) {
    watching = name;
    const t = tiles.get(name);
    fullTitle.textContent = name + (t && t.student ? ": " + t.student.state : "");
    fullScreen.alt = "The screen of " + name + ", as it is now";
    fullScreen.src = new URL("teacher/screen.svg", CLASS_ROOT) + "?student=" + encodeURIComponent(name) + "&at=" + Date.now();
    full.showModal();
  }

  // The next picture is asked for once the last one has come.
  function nextFull() {
    if (!watching || !full.open) return;
    setTimeout(() => {
      if (watching && full.open)
        fullScreen.src = new URL("teacher/screen.svg", CLASS_ROOT) + "?student=" + encodeURIComponent(watching) + "&at=" + Date.now();
    }, FULL_REFRESH_MS);
  }
  fullScreen.addEventListener("load", nextFull);
  fullScreen.addEventListener("error", nextFull);
  full.addEventListener("close", () => { watching = null; });
  document.getElementById("full-close").addEventListener("click", () => full.close());

  let timer = null;
  async function refresh(again = true) {
    try {
      const res = await fetch(new URL("teacher/class.json", CLASS_ROOT), { cache: "no-store" });
      if (res.status !== 200) throw new Error("status " + res.status);
      const data = await res.json();
      const connected = data.students.filter((s) => s.connected).length;
      summary.textContent = count(data.students.length, "student", "students") + ", " +
        count(data.live_runs, "run", "runs") + ", " + count(connected, "connected", "connected");
      // A class served with --no-sandbox says so on every look.
      sandbox.hidden = data.sandboxed !== false;
      for (const s of data.students) show(tile(s.name), s);
    } catch (e) {
      summary.textContent = "The class cannot be read just now (" + e.message + "); trying again.";
    }
    if (again) {
      clearTimeout(timer);
      timer = setTimeout(refresh, REFRESH_MS);
    }
  }
  refresh();
})();
