// A web terminal made of node-pty and ws, as a teacher could set one up:
// every WebSocket connection on loopback gets its own run of PROGRAM on an
// 80 x 25 pty started in DIR; the pty's bytes go out as binary frames and
// what comes in is typed.  node pty_ws_server.js PROGRAM DIR
"use strict";
const pty = require("node-pty");
const { WebSocketServer } = require("ws");

const [program, dir] = process.argv.slice(2);
const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
server.on("listening", () => console.log(`listening ${server.address().port}`));
server.on("connection", (socket) => {
  const term = pty.spawn(program, [], {
    name: "xterm-256color", cols: 80, rows: 25, cwd: dir, env: process.env, encoding: null,
  });
  term.onData((data) => socket.send(data));
  term.onExit(() => socket.close());
  socket.on("message", (data) => term.write(data));
  socket.on("close", () => term.kill());
});
process.on("SIGTERM", () => process.exit(0));
