// The student's page: the run's terminal, 80 x 25, connected to the server
// over a WebSocket. Bytes from the server go to the terminal as they are;
// keys go back as bytes. Text frames carry the server's notices.
(function () {
  "use strict";
  const COLS = 80;
  const ROWS = 25;
  // The class's root: this script is served from ROOT/assets/.
  const CLASS_ROOT = new URL("..", document.currentScript.src);
  const BLINK_HALF_PERIOD_MS = 267;  // the PC's text blink, about 1.9 times a second
  // The 16 colours of the PC's text screen, in the terminal's colour order.
  const THEME = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  const PALETTE = [THEME.black, THEME.red, THEME.green, THEME.yellow, THEME.blue, THEME.magenta, THEME.cyan,
    THEME.white, THEME.brightBlack, THEME.brightRed, THEME.brightGreen, THEME.brightYellow, THEME.brightBlue,
    THEME.brightMagenta, THEME.brightCyan, THEME.brightWhite];

  // A lost connection is tried again after 1, 2, 4 ... seconds, at most 30.
  const RETRY_MS = [1000, 2000, 4000, 8000, 16000, 30000];
  const MAX_HELD_KEYS = 4096;  // bytes typed while the connection is down
  const ANNOUNCE_AFTER_MS = 400;  // the screen's text is read out once the page has settled

  const status = document.getElementById("status");
  const banner = document.getElementById("banner");
  const pageText = document.getElementById("page-text");
  const host = document.getElementById("terminal");
  const monitor = document.querySelector(".monitor");
  const touchRow = document.getElementById("touch-keys");
  const state = {
    socket: null, open: false, ready: false, ended: false, takenOver: false, retries: 0, everReady: false,
    held: [], heldBytes: 0, dropped: 0, notices: [], onEnter: null,
  };

  // A notice under the screen; its button, and ENTER typed into the
  // terminal, do what it offers. The keyboard stays on the terminal.
  function say(text, buttonText, action) {
    status.textContent = "";
    state.onEnter = null;
    if (text) {
      const box = document.createElement("div");
      box.className = "notice";
      box.textContent = text;
      if (buttonText) {
        const b = document.createElement("button");
        b.textContent = buttonText;
        b.addEventListener("click", () => { action(); focusTerminal(); });
        box.appendChild(b);
        state.onEnter = action;
      }
      status.appendChild(box);
    }
    fit();
    focusTerminal();
  }

  function focusTerminal() {
    if (state.term) state.term.focus();
  }

  function showBanner(text) {
    banner.textContent = text;
    banner.hidden = !text;
    fit();
  }

  // Cells with the blink attribute are covered with their background colour
  // every other half period, as the PC blinked them.
  function startBlink(term) {
    const layer = document.createElement("div");
    layer.style.position = "absolute";
    layer.style.left = "0";
    layer.style.top = "0";
    layer.style.pointerEvents = "none";
    const screen = host.querySelector(".xterm-screen");
    screen.style.position = "relative";
    screen.appendChild(layer);
    let shown = true;
    let runs = [];
    const cell = term.buffer.active.getNullCell();
    function scan() {
      runs = [];
      const buf = term.buffer.active;
      for (let y = 0; y < ROWS; y++) {
        const line = buf.getLine(buf.viewportY + y);
        if (!line) continue;
        let start = -1;
        let bg = null;
        for (let x = 0; x <= COLS; x++) {
          const c = x < COLS ? line.getCell(x, cell) : null;
          const blink = c && c.isBlink();
          const colour = blink ? (c.isBgPalette() ? PALETTE[c.getBgColor()] || THEME.background
            : c.isBgRGB() ? "#" + c.getBgColor().toString(16).padStart(6, "0") : THEME.background) : null;
          if (start >= 0 && (!blink || colour !== bg)) {
            runs.push({ y, x0: start, x1: x, bg });
            start = -1;
          }
          if (blink && start < 0) { start = x; bg = colour; }
        }
      }
      draw();
    }
    function draw() {
      layer.textContent = "";
      if (shown) return;
      const w = screen.clientWidth / COLS;
      const h = screen.clientHeight / ROWS;
      for (const r of runs) {
        const d = document.createElement("div");
        d.className = "blink-cover";
        d.style.left = r.x0 * w + "px";
        d.style.top = r.y * h + "px";
        d.style.width = (r.x1 - r.x0) * w + "px";
        d.style.height = h + "px";
        d.style.background = r.bg;
        layer.appendChild(d);
      }
    }
    term.onWriteParsed(scan);
    setInterval(() => { shown = !shown; draw(); }, BLINK_HALF_PERIOD_MS);
    return { blinkingCells: () => runs.reduce((n, r) => n + r.x1 - r.x0, 0) };
  }

  function sendHeld() {
    const n = state.held.length;
    for (const bytes of state.held) state.socket.send(bytes);
    state.held = [];
    state.heldBytes = 0;
    return n;
  }

  function dropHeld() {
    const n = state.held.length;
    state.held = [];
    state.heldBytes = 0;
    return n;
  }

  // Keys go to the run at once while it is there, else are held in order.
  function key(bytes) {
    if (state.onEnter && bytes.length === 1 && bytes[0] === 13 && !state.ready) {
      const action = state.onEnter;
      state.onEnter = null;
      action();
      focusTerminal();
      return;
    }
    if (state.ended || state.takenOver) return;
    if (state.socket && state.open && state.ready) {
      state.socket.send(bytes);
      return;
    }
    if (state.heldBytes + bytes.length > MAX_HELD_KEYS) {
      state.dropped += 1;
      showBanner("The connection is down and too many keys are waiting: the last keys you typed are not kept.");
      return;
    }
    state.held.push(bytes);
    state.heldBytes += bytes.length;
  }

  function startNewRun(term) {
    term.reset();
    state.ended = false;
    say("");
    state.socket.send(JSON.stringify({ type: "new-run" }));
  }

  function retryLater(term) {
    const delay = RETRY_MS[Math.min(state.retries, RETRY_MS.length - 1)];
    state.retries += 1;
    let left = Math.round(delay / 1000);
    const text = () => "The connection to the classroom is lost. Trying again in " + left + " s. " +
      "Your run is kept, and the keys you type now are sent when the connection is back.";
    showBanner(text());
    const tick = setInterval(() => { left -= 1; if (left > 0) showBanner(text()); }, 1000);
    const again = () => {
      clearInterval(tick);
      clearTimeout(timer);
      window.removeEventListener("online", again);
      showBanner("Connecting to the classroom again...");
      connect(term);
    };
    const timer = setTimeout(again, delay);
    window.addEventListener("online", again);
  }

  function connect(term) {
    const url = new URL("ws", CLASS_ROOT);
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    state.socket = socket;
    let final = false;  // the server said why it closed: no trying again
    socket.onopen = () => { state.open = true; };
    socket.onmessage = (event) => {
      if (typeof event.data !== "string") {
        term.write(new Uint8Array(event.data));
        return;
      }
      let n;
      try { n = JSON.parse(event.data); } catch (e) { return; }
      state.notices.push(n.type);
      if (n.type === "started" || n.type === "resumed") {
        const back = state.retries > 0;
        state.ready = true;
        state.ended = false;
        state.retries = 0;
        if (n.type === "started" && n.by === "teacher") term.reset();
        let sent = 0;
        let lost = 0;
        // A run that ended while the connection was down is not the one the
        // held keys were typed for.
        if (n.type === "resumed" || !state.everReady) sent = sendHeld(); else lost = dropHeld();
        state.everReady = true;
        if (lost) showBanner("Your run ended while the connection was down, so a new run has started. " +
          "The " + lost + " keys typed meanwhile were not sent.");
        else if (back) showBanner("Connected again." + (sent ? " The keys typed meanwhile were sent." : ""));
        else if (!state.dropped) showBanner("");
        if (back && !lost) setTimeout(() => { if (state.ready && !state.dropped) showBanner(""); }, 4000);
        say(n.message || "");
      } else if (n.type === "ended") {
        state.ended = true;
        state.ready = false;
        say((n.by === "teacher" ? n.message : "The run has ended.") + " Press ENTER or the button to start again.",
          "Start a new run", () => startNewRun(term));
      } else if (n.type === "taken-over") {
        final = true;
        state.takenOver = true;
        state.ready = false;
        say(n.message, "Take it back here", () => location.reload());
      } else if (n.type === "refused") {
        final = true;
        state.ready = false;
        say(n.message, "Try again", () => location.reload());
      }
    };
    socket.onclose = () => {
      state.open = false;
      state.ready = false;
      if (final) return;
      retryLater(term);
    };
  }

  // The whole 80 x 25 screen in the window, its aspect kept, from a phone
  // held sideways to a wall screen.
  function fit() {
    if (!monitor) return;
    const frame = monitor.parentElement;
    monitor.style.transform = "none";
    const w = monitor.offsetWidth;
    const h = monitor.offsetHeight;
    const top = frame.getBoundingClientRect().top + window.scrollY;
    const below = status.offsetHeight + (touchRow && !touchRow.hidden ? touchRow.offsetHeight + 10 : 0) + 16;
    const room = { w: document.documentElement.clientWidth - 16, h: window.innerHeight - top - below };
    const scale = Math.max(0.1, Math.min(room.w / w, room.h / h));
    monitor.style.transform = "scale(" + scale + ")";
    frame.style.width = w * scale + "px";
    frame.style.height = h * scale + "px";
  }

  // The screen's text for a screen reader, read out when the page changes
  // (a few rows at once), not for every key typed.
  function announcePages(term) {
    let last = [];
    let timer = null;
    const rowsNow = () => {
      const b = term.buffer.active;
      const out = [];
      for (let y = 0; y < ROWS; y++) out.push(b.getLine(y).translateToString(true));
      return out;
    };
    const readable = (rows) => rows.map((r) => r.replace(/[\u2500-\u259f]/g, " ").replace(/\s+/g, " ").trim())
      .filter((r) => r).join("\n");
    term.onWriteParsed(() => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const now = rowsNow();
        const changed = now.filter((r, i) => r !== last[i]).length;
        if (changed >= 3) pageText.textContent = readable(now);
        last = now;
      }, ANNOUNCE_AFTER_MS);
    });
  }

  function touchKeys() {
    const row = touchRow;
    if (!row) return;
    const touch = navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
    row.hidden = !touch;
    for (const b of row.querySelectorAll("button")) {
      const bytes = new Uint8Array(b.dataset.bytes.split(",").map(Number));
      // The terminal keeps the keyboard: a tap does not move the focus.
      b.addEventListener("mousedown", (e) => e.preventDefault());
      b.addEventListener("click", () => { key(bytes); focusTerminal(); });
    }
  }

  async function start() {
    try { await document.fonts.load('18px "CorvelleDOS"'); } catch (e) { /* the fallback font will do */ }
    const term = new Terminal({
      cols: COLS, rows: ROWS, scrollback: 0, fontFamily: '"CorvelleDOS", monospace', fontSize: 18,
      lineHeight: 1, theme: THEME, cursorStyle: "underline", cursorBlink: true, allowProposedApi: true,
      customGlyphs: true, drawBoldTextInBrightColors: false, minimumContrastRatio: 1, screenReaderMode: true,
    });
    term.loadAddon(new Unicode11Addon.Unicode11Addon());
    term.unicode.activeVersion = "11";
    term.open(host);
    try {
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(() => webgl.dispose());
      term.loadAddon(webgl);
      state.renderer = "webgl";
    } catch (e) {
      state.renderer = "dom";  // no WebGL in this browser: the terminal draws itself without it
    }
    const encoder = new TextEncoder();
    term.onData((data) => key(encoder.encode(data)));
    // Shift+Tab leaves the terminal for the page's controls (the program
    // has no use for it): the keyboard is never trapped there.
    term.attachCustomKeyEventHandler((e) => !(e.key === "Tab" && e.shiftKey));
    state.blink = startBlink(term);
    state.term = term;
    window.corvelle = state;
    announcePages(term);
    touchKeys();
    fit();
    window.addEventListener("resize", fit);
    term.focus();
    connect(term);
  }
  start();
})();
