"""A loopback FTP server for the FTP client's tests.

usage: ftp_server.py HOME USER PASSWORD

Serves HOME to USER on an ephemeral port of 127.0.0.1, prints
"listening on 127.0.0.1:PORT", then one line "command VERB" per command the
client sends (arguments left out, so no password is printed).
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class RecordingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        print("command", cmd, flush=True)
        return super().pre_process_command(line, cmd, arg)


def main():
    home, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    RecordingHandler.authorizer = authorizer
    RecordingHandler.passive_ports = None
    # A refused login answers at once rather than after the usual pause.
    RecordingHandler.auth_failed_timeout = 0.01
    server = FTPServer(("127.0.0.1", 0), RecordingHandler)
    print("listening on 127.0.0.1:%d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
