#!/usr/bin/env python3
"""Local stand-ins for the maker's web services, made for one test run.

Makes a CA and certificates with openssl, then serves on 127.0.0.1:
  main        TLS, certificate for the service hosts (the review service and the website)
  wrong_host  TLS, a certificate of the same CA for another host
  unknown_ca  TLS, a certificate of a CA nobody trusts
  silent      accepts connections and never answers
  proxy       an HTTP CONNECT proxy that relays to 127.0.0.1
The problem-report service answers "/functions/v1/feedback" (create, then complete) and the
signed uploads under "/storage/v1/object/upload/sign/"; "reply_feedback_<action>" and
"reply_upload_<bucket>" steer those replies.
  closed      a port nobody listens on
Prints one JSON line with the ports and the CA file, then serves until stdin closes.
Every request to main is appended to <dir>/requests.jsonl; files in <dir> steer the replies.
"""
import email
import email.policy
import hashlib
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOSTS = ["kvw.pelmar.test", "help.pelmar.test", "www.pelmar.test", "feedback.pelmar.test"]
WORK = sys.argv[1]
LOCK = threading.Lock()


def run(*args):
    subprocess.run(args, check=True, cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(name):
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name,
        "-keyout", name + ".key", "-out", name + ".pem")


def make_cert(name, ca, hosts):
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + hosts[0],
        "-keyout", name + ".key", "-out", name + ".csr")
    with open(os.path.join(WORK, name + ".ext"), "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
    run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
        "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem")


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(WORK, name + ".pem"), os.path.join(WORK, name + ".key"))
    return ctx


def log(record):
    with LOCK, open(os.path.join(WORK, "requests.jsonl"), "a") as f:
        f.write(json.dumps(record) + "\n")


def steer(name):
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            return f.read()
    return None


def parse_form(content_type, body):
    msg = email.message_from_bytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body,
                                   policy=email.policy.HTTP)
    parts = []
    for part in msg.iter_parts():
        data = part.get_payload(decode=True) or b""
        entry = {"name": part.get_param("name", header="content-disposition"),
                 "filename": part.get_filename(), "type": part.get_content_type() if part.get("content-type") else None,
                 "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        if entry["filename"] is None:
            entry["value"] = data.decode("utf-8")
        parts.append(entry)
    return {"multipart": msg.is_multipart(), "parts": parts}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def sink(self, length):
        # Benchmarks: the body is read and dropped, so the server holds no copy of it.
        left = length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        log({"method": self.command, "path": self.path, "size": length - left})
        return self.reply(201, json.dumps({"course_id": "c-1", "received": length - left}).encode())

    def signed_upload(self, length):
        # Streamed and hashed, so a 200 MiB course file costs the server no copy.
        digest = hashlib.sha256()
        left = length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            digest.update(chunk)
            left -= len(chunk)
        bucket = self.path.split("/")[6]
        log({"method": self.command, "path": self.path, "size": length - left, "sha256": digest.hexdigest(),
             "type": self.headers.get("Content-Type")})
        steered = steer("reply_upload_" + bucket)
        if steered is not None:
            status, _, rest = steered.partition(b"\n")
            return self.reply(int(status), rest)
        return self.reply(200, json.dumps({"Key": self.path.split("?")[0]}).encode())

    def feedback(self, body):
        try:
            data = json.loads(body)
        except ValueError:
            data = {}
        action = data.get("action") if isinstance(data, dict) else None
        steered = steer("reply_feedback_" + str(action))
        if steered is not None:
            status, _, rest = steered.partition(b"\n")
            return self.reply(int(status), rest, [("Content-Type", "application/json")])
        if action == "complete":
            return self.reply(200, json.dumps({"ok": True}).encode())
        report_id = "fb_" + hashlib.md5(body).hexdigest()
        uploads = {}
        base = "https://feedback.pelmar.test/storage/v1/object/upload/sign/"
        if data.get("screenshot"):
            uploads["screenshot"] = {"url": base + "dm-feedback-screenshots/" + report_id + ".png?token=t1"}
        if data.get("courseFile"):
            uploads["courseFile"] = {"url": base + "dm-feedback-course-files/" + report_id + "?token=t2"}
        if not uploads:
            return self.reply(200, json.dumps({"ok": True, "reportId": report_id, "status": "received"}).encode())
        return self.reply(200, json.dumps({"ok": True, "reportId": report_id, "status": "awaiting_uploads",
                                           "completeToken": hashlib.sha256(body).hexdigest(),
                                           "uploads": uploads}).encode())

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.command == "PUT" and self.path.startswith("/storage/v1/object/upload/sign/"):
            return self.signed_upload(length)
        if self.path == "/api/v1/courses/ingest" and os.path.exists(os.path.join(WORK, "sink")):
            return self.sink(length)
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path, "host": self.headers.get("Host"),
                  "headers": [[k.lower(), v] for k, v in self.headers.items()], "size": len(body)}
        path = self.path
        if path == "/api/v1/courses/ingest":
            record["form"] = parse_form(self.headers.get("Content-Type", ""), body)
        elif len(body) <= 70000:
            record["body"] = body.decode("utf-8", "replace")
        log(record)
        if path == "/functions/v1/feedback":
            return self.feedback(body)
        if path.startswith("/size/"):
            return self.reply(200, b"a" * int(path[6:]))
        if path == "/badutf8":
            return self.reply(200, b"ok \xff\xfe")
        if path == "/redirect":
            return self.reply(302, b"moved", [("Location", "https://help.pelmar.test/size/1")])
        if path.startswith("/status/"):
            return self.reply(int(path[8:]), ("status " + path[8:]).encode())
        if path == "/hang":
            time.sleep(30)
            return
        if path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/echo":
            return self.reply(200, json.dumps(record).encode())
        steered = steer("reply" + path.replace("/", "_"))
        if steered is not None:
            status, _, rest = steered.partition(b"\n")
            return self.reply(int(status), rest, [("Content-Type", "application/json")])
        if path == "/api/v1/courses/ingest":
            return self.reply(201, json.dumps({"course_id": "c-42", "action": "created", "public_id": "p-42",
                                               "course_url": "https://kvw.pelmar.test/c/42"}).encode())
        return self.reply(200, json.dumps(record).encode(), [("Content-Type", "application/json")])

    do_GET = do_POST = do_PATCH = do_PUT = handle_any


def serve_tls(ctx):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve_silent():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    held = []

    def loop():
        while True:
            conn, _ = sock.accept()
            held.append(conn)
    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def relay(a, b):
    try:
        while True:
            ready, _, _ = select.select([a, b], [], [], 60)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        a.close()
        b.close()


def proxy_client(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            conn.close()
            return
        data += chunk
    line = data.split(b"\r\n", 1)[0].decode()
    with LOCK, open(os.path.join(WORK, "proxy.log"), "a") as f:
        f.write(line + "\n")
    method, target, _ = line.split(" ", 2)
    if method != "CONNECT":
        conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        conn.close()
        return
    port = int(target.rsplit(":", 1)[1])
    upstream = socket.create_connection(("127.0.0.1", port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    relay(conn, upstream)


def serve_proxy():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)

    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=proxy_client, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def closed_port():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


def main():
    make_ca("ca")
    make_ca("stranger")
    make_cert("main", "ca", HOSTS)
    make_cert("other", "ca", ["other.pelmar.test"])
    make_cert("unknown", "stranger", HOSTS)
    ports = {"main": serve_tls(context("main")), "wrong_host": serve_tls(context("other")),
             "unknown_ca": serve_tls(context("unknown")), "silent": serve_silent(), "proxy": serve_proxy(),
             "closed": closed_port(), "ca": os.path.join(WORK, "ca.pem")}
    print(json.dumps(ports), flush=True)
    sys.stdin.read()


main()
