#!/usr/bin/env python3
"""The maker's web server for the updater's tests, on 127.0.0.1 at a free port.

Serves FOLDER/ver.php at /gtivon/ver.php and FOLDER/gtivonexe.php at /DOWNLOAD/gtivonexe.php.
Beside a file, NAME.status holding a number answers with that status instead, and
NAME.truncate makes the answer promise more bytes than it sends, and NAME.redirect holding an
address sends the client there (302). NAME.stream holding
"CHUNK SECONDS" sends the file CHUNK bytes at a time with a pause of SECONDS after each;
"CHUNK SECONDS endless" sends the file over and over without end and without a length.
Every request's path is appended to FOLDER/requests.log. The port is printed on the first
line of the output. With "--tls CERT KEY" after FOLDER it speaks HTTPS with that certificate.
"""
import http.server
import os
import ssl
import sys
import time

ROUTES = {"/gtivon/ver.php": "ver.php", "/DOWNLOAD/gtivonexe.php": "gtivonexe.php"}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        folder = self.server.folder
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        name = ROUTES.get(self.path)
        path = os.path.join(folder, name) if name else None
        if path and os.path.exists(path + ".status"):
            with open(path + ".status") as f:
                self.send_error(int(f.read().strip()))
            return
        if path and os.path.exists(path + ".redirect"):
            with open(path + ".redirect") as f:
                location = f.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not path or not os.path.exists(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        if os.path.exists(path + ".stream"):
            with open(path + ".stream") as f:
                words = f.read().split()
            try:
                self.stream(data, int(words[0]), float(words[1]), "endless" in words)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        truncate = os.path.exists(path + ".truncate")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data) + (1000 if truncate else 0)))
        self.end_headers()
        self.wfile.write(data)
        if truncate:
            self.wfile.flush()
            self.close_connection = True

    def stream(self, data, chunk, pause, endless):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not endless:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.close_connection = True
        while True:
            for start in range(0, len(data), chunk):
                self.wfile.write(data[start:start + chunk])
                self.wfile.flush()
                if pause:
                    time.sleep(pause)
            if not endless:
                return


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = sys.argv[1]
    if len(sys.argv) == 5 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
