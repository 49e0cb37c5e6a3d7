// The student's page: the run's terminal, 80 x 25, connected to the server
// over a WebSocket. Bytes from the server go to the terminal as they are;
// keys go back as bytes. Text frames carry the server's notices.
(function () {
  "use strict";
  const COLS = 80;
  const ROWS = 25;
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

  const status = document.getElementById("status");
  const host = document.getElementById("terminal");
  const state = { socket: null, open: false, ended: false, takenOver: false, failures: 0, notices: [] };

  function say(text, buttonText, action) {
    status.textContent = "";
    if (!text) return;
    const box = document.createElement("div");
    box.className = "notice";
    box.textContent = text;
    if (buttonText) {
      const b = document.createElement("button");
      b.textContent = buttonText;
      b.style.marginLeft = "1em";
      b.addEventListener("click", action);
      box.appendChild(b);
    }
    status.appendChild(box);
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

  function connect(term) {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
    const socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    state.socket = socket;
    let noticed = false;
    socket.onopen = () => { state.open = true; state.failures = 0; };
    socket.onmessage = (event) => {
      if (typeof event.data !== "string") {
        term.write(new Uint8Array(event.data));
        return;
      }
      let n;
      try { n = JSON.parse(event.data); } catch (e) { return; }
      state.notices.push(n.type);
      if (n.type === "started" || n.type === "resumed") {
        state.ended = false;
        say("");
      } else if (n.type === "ended") {
        state.ended = true;
        say("The run has ended.", "Start a new run", () => {
          term.reset();
          socket.send(JSON.stringify({ type: "new-run" }));
        });
      } else if (n.type === "taken-over") {
        noticed = true;
        state.takenOver = true;
        say(n.message, "Take it back here", () => location.reload());
      } else if (n.type === "refused") {
        noticed = true;
        say(n.message, "Try again", () => location.reload());
      }
    };
    socket.onclose = () => {
      state.open = false;
      if (noticed) return;
      state.failures += 1;
      if (state.failures > 3) {
        say("The connection to the classroom is lost. Your run is kept for a while.", "Sign in again",
          () => { location.href = "/"; });
        return;
      }
      say("The connection to the classroom was lost. Connecting again...");
      setTimeout(() => connect(term), 1000 * state.failures);
    };
  }

  async function start() {
    try { await document.fonts.load('18px "CorvelleDOS"'); } catch (e) { /* the fallback font will do */ }
    const term = new Terminal({
      cols: COLS, rows: ROWS, scrollback: 0, fontFamily: '"CorvelleDOS", monospace', fontSize: 18,
      lineHeight: 1, theme: THEME, cursorStyle: "underline", cursorBlink: true, allowProposedApi: true,
      customGlyphs: true, drawBoldTextInBrightColors: false, minimumContrastRatio: 1,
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
    term.onData((data) => {
      if (state.socket && state.open) state.socket.send(encoder.encode(data));
    });
    state.blink = startBlink(term);
    state.term = term;
    window.corvelle = state;
    term.focus();
    connect(term);
  }
  start();
})();
