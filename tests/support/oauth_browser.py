#!/usr/bin/python3
"""A browser stand-in: follows an authorization address (HTTPS, trusting --ca) to its redirect to the
program's loopback port, and prints the status and page the program answered with. With --no-follow
it stops at the redirect and prints its address, as a browser on another computer shows it in its
address bar when the loopback port cannot be reached."""

import argparse
import http.client
import ssl
import sys
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--no-follow", action="store_true")
    parser.add_argument("url")
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect)
    try:
        opener.open(args.url, timeout=30)
        print("no redirect", file=sys.stderr)
        return 1
    except urllib.error.HTTPError as e:
        if e.code != 302:
            print("authorization answered %d" % e.code, file=sys.stderr)
            return 1
        location = e.headers["Location"]
    target = urllib.parse.urlsplit(location)
    if target.scheme != "http" or target.hostname not in ("127.0.0.1", "localhost"):
        print("redirect off loopback: %s" % location, file=sys.stderr)
        return 1
    if args.no_follow:
        print(location)
        return 0
    connection = http.client.HTTPConnection(target.hostname, target.port, timeout=30)
    connection.request("GET", target.path + ("?" + target.query if target.query else ""))
    answer = connection.getresponse()
    print(answer.status, answer.read().decode("utf-8", "replace"))
    return 0 if answer.status == 200 else 1


if __name__ == "__main__":
    sys.exit(main())
