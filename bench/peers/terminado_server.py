"""A web terminal made of terminado on tornado, as a teacher could set one
up: every WebSocket connection on loopback (at /websocket) gets its own run
of PROGRAM on an 80 x 25 pty started in DIR, its bytes sent as terminado's
JSON messages.  python3 terminado_server.py PROGRAM DIR"""
import signal
import sys

import terminado.management
import tornado.httpserver
import tornado.ioloop
import tornado.netutil
import tornado.web
from terminado import TermSocket, UniqueTermManager


class Pty80x25(terminado.management.PtyProcessUnicode):
    """The pty made 80 x 25 from the start (terminado's own is 24 rows)."""

    @classmethod
    def spawn(cls, *args, **kwargs):
        kwargs.setdefault("dimensions", (25, 80))
        return super().spawn(*args, **kwargs)


terminado.management.PtyProcessUnicode = Pty80x25


def main():
    program, directory = sys.argv[1], sys.argv[2]
    manager = UniqueTermManager(shell_command=[program], term_settings={"cwd": directory})
    app = tornado.web.Application([(r"/websocket", TermSocket, {"term_manager": manager})])
    sockets = tornado.netutil.bind_sockets(0, "127.0.0.1")
    tornado.httpserver.HTTPServer(app).add_sockets(sockets)
    print("listening %d" % sockets[0].getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    tornado.ioloop.IOLoop.current().start()


if __name__ == "__main__":
    main()
