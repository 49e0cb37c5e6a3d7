// The teacher's page: every student's screen, refreshed every two seconds.
(function () {
  "use strict";
  const REFRESH_MS = 2000;
  const grid = document.getElementById("grid");
  const summary = document.getElementById("summary");
  const tiles = new Map();

  function since(iso) {
    const seconds = Math.max(0, Math.round((Date.now() - Date.parse(iso)) / 1000));
    if (seconds < 60) return seconds + " s";
    if (seconds < 3600) return Math.floor(seconds / 60) + " min";
    return Math.floor(seconds / 3600) + " h " + Math.floor((seconds % 3600) / 60) + " min";
  }

  function tile(name) {
    let t = tiles.get(name);
    if (t) return t;
    const root = document.createElement("section");
    root.className = "student";
    root.dataset.name = name;
    const who = document.createElement("div");
    who.className = "who";
    const label = document.createElement("b");
    label.textContent = name;
    const state = document.createElement("span");
    state.className = "state";
    who.append(label, state);
    const img = document.createElement("img");
    img.className = "screen";
    img.alt = "the screen of " + name;
    root.append(who, img);
    grid.appendChild(root);
    t = { root, state, img, svg: "" };
    tiles.set(name, t);
    return t;
  }

  async function refresh() {
    try {
      const res = await fetch("/teacher/class.json", { cache: "no-store" });
      if (res.status !== 200) throw new Error("status " + res.status);
      const data = await res.json();
      const connected = data.students.filter((s) => s.connected).length;
      summary.textContent = data.students.length + " students, " + data.live_runs + " runs, " + connected +
        " connected";
      for (const s of data.students) {
        const t = tile(s.name);
        if (!s.run) {
          t.state.textContent = "not started";
          t.state.className = "state off";
        } else if (s.connected) {
          t.state.textContent = "connected for " + since(s.since);
          t.state.className = "state on";
        } else {
          t.state.textContent = (s.live ? "away for " : "ended; last seen ") + since(s.since) + (s.live ? "" : " ago");
          t.state.className = "state off";
        }
        if (s.svg && s.svg !== t.svg) {
          t.svg = s.svg;
          t.img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(s.svg);
        }
      }
    } catch (e) {
      summary.textContent = "The class cannot be read just now (" + e.message + ").";
    }
    setTimeout(refresh, REFRESH_MS);
  }
  refresh();
})();
