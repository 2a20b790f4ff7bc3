#!/usr/bin/python3
"""A private OAuth 2.0 authorization server for the tests and the sandbox (Python's standard library).

Serves HTTPS on a free port of 127.0.0.1 and prints "READY <port>" once it accepts connections:
  POST /device     device authorization (RFC 8628, 3.1)
  GET  /authorize  the authorization endpoint: the user approves at once and the browser is sent to
                   the loopback redirect (127.0.0.1 or localhost) with a code (or with the error of
                   control's authorize_error and authorize_error_description)
  POST /token      device_code; authorization_code with PKCE (S256) checked; refresh_token with
                   rotation, the old refresh token dead from then on; client_credentials
It keeps in --folder:
  state.json    what a test checks: the current access token (the only one the SMTP server takes),
                every refresh token issued, the requests by grant, the authorization requests' fields,
                the device authorization requests' fields, and the refresh tokens presented
  control.json  read at every request when present (a test writes it):
                "mode" normal, down (503 HTML), html (200 HTML), garbage, slow (no answer for
                slow_seconds); "date_offset" seconds (the Date header skewed); "device_polls" the errors
                answered to polls before success, each a code or an object {error, error_description,
                error_codes}; "token_errors" {grant: such an object} answered to every request of that
                grant ("device_code" for the device grant's polls, "device" for the device
                authorization request itself); "authorize_error" and
                "authorize_error_description"; "mailbox" for the ID token and "id_claim" that names it
                (email, or preferred_username as Microsoft's does); "expires_in"; "access_token" a fixed
                access token; "no_refresh" true: no refresh token issued; "granted_scope" the answer's
                scope field; "refresh_delay" seconds a refresh is answered late, as a slow provider's
  revoke        a file whose presence revokes every refresh token (it is removed then)
It ends on SIGTERM, SIGINT or when its stdin closes.
"""

import argparse
import base64
import email.utils
import hashlib
import http.server
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import time
import urllib.parse


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Authority:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.refresh_tokens = set()  # alive
        self.issued_refresh = []
        self.access_token = None
        self.codes = {}  # code -> (challenge, redirect_uri)
        self.devices = {}  # device_code -> polls so far
        self.requests = {}
        self.authorize_requests = []
        self.device_requests = []
        self.refresh_presented = []
        self.save()

    def control(self):
        path = os.path.join(self.args.folder, "control.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def save(self):
        state = {
            "access_token": self.access_token,
            "refresh_tokens": self.issued_refresh,
            "requests": self.requests,
            "authorize": self.authorize_requests,
            "device": self.device_requests,
            "refresh_presented": self.refresh_presented,
        }
        path = os.path.join(self.args.folder, "state.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(path + ".tmp", path)

    def check_revoked(self):
        path = os.path.join(self.args.folder, "revoke")
        if os.path.exists(path):
            self.refresh_tokens.clear()
            os.remove(path)

    def tokens(self, control, with_refresh=True, with_id=True):
        self.access_token = control.get("access_token") or "at-" + secrets.token_urlsafe(24)
        answer = {
            "token_type": "Bearer",
            "access_token": self.access_token,
            "expires_in": control.get("expires_in", 3600),
        }
        if "granted_scope" in control:
            answer["scope"] = control["granted_scope"]
        if with_refresh and not control.get("no_refresh"):
            refresh = "rt-" + secrets.token_urlsafe(32)
            self.refresh_tokens.add(refresh)
            self.issued_refresh.append(refresh)
            answer["refresh_token"] = refresh
        if with_id:
            claims = {"iss": "https://127.0.0.1", "aud": self.args.client_id, "iat": int(time.time())}
            claims[control.get("id_claim", "email")] = control.get("mailbox", self.args.mailbox)
            answer["id_token"] = ".".join([b64url(b'{"alg":"none"}'), b64url(json.dumps(claims).encode()), ""])
        return answer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    authority = None

    def log_message(self, *args):
        pass

    def date_time_string(self, timestamp=None):
        offset = self.authority.control().get("date_offset", 0)
        return email.utils.formatdate(time.time() + offset, usegmt=True)

    def send(self, status, body, content_type="application/json", headers=()):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def error(self, code, description=""):
        if isinstance(code, dict):
            self.send(400, code)
        else:
            self.send(400, {"error": code, "error_description": description})

    def misbehave(self, control):
        mode = control.get("mode", "normal")
        if mode == "down":
            self.send(503, b"<html><body>Service Unavailable</body></html>", "text/html")
        elif mode == "html":
            self.send(200, b"<!DOCTYPE html><html><body>Sign in to continue</body></html>", "text/html")
        elif mode == "garbage":
            self.send(200, b"\x00\xffnot json{", "application/json")
        elif mode == "slow":
            time.sleep(control.get("slow_seconds", 120))
            self.send(503, b"late", "text/plain")
        else:
            return False
        return True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/authorize":
            self.send(404, b"not found", "text/plain")
            return
        query = dict(urllib.parse.parse_qsl(url.query))
        a = self.authority
        control = a.control()
        with a.lock:
            a.authorize_requests.append(query)
            a.save()
        redirect = query.get("redirect_uri", "")
        loopback = redirect.startswith("http://127.0.0.1:") or redirect.startswith("http://localhost:")
        if (query.get("client_id") != a.args.client_id or not loopback
                or query.get("response_type") != "code" or query.get("code_challenge_method") != "S256"
                or not query.get("code_challenge")):
            self.send(400, b"<html><body>invalid request</body></html>", "text/html")
            return
        result = {"state": query.get("state", "")}
        if control.get("authorize_error"):
            result["error"] = control["authorize_error"]
            if control.get("authorize_error_description"):
                result["error_description"] = control["authorize_error_description"]
        else:
            code = "code-" + secrets.token_urlsafe(16)
            with a.lock:
                a.codes[code] = (query["code_challenge"], redirect)
            result["code"] = code
        self.send(302, b"", "text/plain", [("Location", redirect + "?" + urllib.parse.urlencode(result))])

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
        a = self.authority
        control = a.control()
        if self.misbehave(control):
            return
        url = urllib.parse.urlsplit(self.path)
        with a.lock:
            a.check_revoked()
            if url.path == "/device":
                self.device(form, control)
            elif url.path == "/token":
                grant = form.get("grant_type", "")
                a.requests[grant] = a.requests.get(grant, 0) + 1
                if grant == "refresh_token":
                    a.refresh_presented.append(form.get("refresh_token", ""))
                    # Held inside the lock, as a provider that answers one renewal at a time.
                    time.sleep(control.get("refresh_delay", 0))
                short = "device_code" if grant.endswith(":device_code") else grant
                if short in control.get("token_errors", {}):
                    self.error(control["token_errors"][short])
                else:
                    self.token(form, grant, control)
            else:
                self.send(404, {"error": "not_found"})
            a.save()

    def device(self, form, control):
        self.authority.device_requests.append({k: v for k, v in form.items() if k != "client_secret"})
        if form.get("client_id") != self.authority.args.client_id:
            self.error("invalid_client")
            return
        if "device" in control.get("token_errors", {}):
            self.error(control["token_errors"]["device"])
            return
        device_code = "dc-" + secrets.token_urlsafe(16)
        self.authority.devices[device_code] = 0
        port = self.server.server_address[1]
        self.send(200, {"device_code": device_code, "user_code": "WDJB-MJHT",
                        "verification_uri": "https://127.0.0.1:%d/device-login" % port,
                        "expires_in": control.get("device_expires_in", 60),
                        "interval": self.authority.args.interval})

    def token(self, form, grant, control):
        a = self.authority
        if form.get("client_id") != a.args.client_id:
            self.error("invalid_client")
            return
        if a.args.client_secret and grant == "client_credentials" \
                and form.get("client_secret") != a.args.client_secret:
            self.send(401, {"error": "invalid_client", "error_description": "bad client secret"})
            return
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            code = form.get("device_code")
            if code not in a.devices:
                self.error("invalid_grant", "unknown device code")
                return
            polls = control.get("device_polls", [])
            n = a.devices[code]
            a.devices[code] = n + 1
            if n < len(polls):
                self.error(polls[n])
                return
            del a.devices[code]
            self.send(200, a.tokens(control))
        elif grant == "authorization_code":
            entry = a.codes.pop(form.get("code", ""), None)
            if entry is None:
                self.error("invalid_grant", "unknown or used code")
                return
            challenge, redirect = entry
            verifier = form.get("code_verifier", "")
            if b64url(hashlib.sha256(verifier.encode()).digest()) != challenge:
                self.error("invalid_grant", "PKCE verification failed")
                return
            if form.get("redirect_uri") != redirect:
                self.error("invalid_grant", "redirect_uri mismatch")
                return
            self.send(200, a.tokens(control))
        elif grant == "refresh_token":
            refresh = form.get("refresh_token", "")
            if refresh not in a.refresh_tokens:
                self.error("invalid_grant", "AADSTS70000: the refresh token was revoked or has expired")
                return
            # Rotation: the old one stops working.
            a.refresh_tokens.discard(refresh)
            self.send(200, a.tokens(control))
        elif grant == "client_credentials":
            self.send(200, a.tokens(control, with_refresh=False, with_id=False))
        else:
            self.error("unsupported_grant_type")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-id", default="remetron-test-client")
    parser.add_argument("--client-secret", default="")
    parser.add_argument("--mailbox", default="remetente@oficina.test")
    parser.add_argument("--interval", type=int, default=1)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    Handler.authority = Authority(args)
    server = Server(("127.0.0.1", args.port), Handler)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop(*_):
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def watch_stdin():
        while os.read(sys.stdin.fileno(), 4096):
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
