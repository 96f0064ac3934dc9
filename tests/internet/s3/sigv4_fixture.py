#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A loopback object store that checks request signatures itself.

Every request is recomputed from scratch (canonical request, string to sign,
HMAC-SHA256 key chain) with the secret given here, and answered 200 when the
Authorization header carries the same signature, else 403 with the store's
SignatureDoesNotMatch error body. One JSON line per request goes to --log.

    sigv4_fixture.py --secret KEY [--log FILE]   prints "PORT <n>", serves
    sigv4_fixture.py --self-test                 the published GET example
"""
import argparse
import hashlib
import hmac
import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

UNRESERVED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"


def uri_encode(text, keep_slash):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in UNRESERVED or (keep_slash and ch == "/"):
            out.append(ch)
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def canonical_query(query):
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    encoded = sorted((uri_encode(k, False), uri_encode(v, False)) for k, v in pairs)
    return "&".join(k + "=" + v for k, v in encoded)


def parse_authorization(value):
    algorithm, _, rest = value.partition(" ")
    fields = {}
    for part in rest.split(","):
        name, _, field = part.strip().partition("=")
        fields[name] = field
    return algorithm, fields


def signing_key(secret, date, region, service):
    key = ("AWS4" + secret).encode("utf-8")
    for part in (date, region, service, "aws4_request"):
        key = hmac.new(key, part.encode("utf-8"), hashlib.sha256).digest()
    return key


def signature(secret, method, raw_path, headers, signed, payload_hash, credential_scope, amz_date):
    """headers: lower-case name -> value. Returns (signature, canonical request)."""
    path, _, query = raw_path.partition("?")
    # S3 signs the path encoded once, '/' kept.
    canonical_uri = uri_encode(urllib.parse.unquote(path), True)
    canonical_headers = "".join(
        name + ":" + " ".join(headers.get(name, "").split()) + "\n" for name in signed)
    canonical_request = "\n".join([method, canonical_uri, canonical_query(query),
                                   canonical_headers, ";".join(signed), payload_hash])
    string_to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, credential_scope,
                                hashlib.sha256(canonical_request.encode()).hexdigest()])
    date, region, service, _ = credential_scope.split("/")
    key = signing_key(secret, date, region, service)
    return hmac.new(key, string_to_sign.encode(), hashlib.sha256).hexdigest(), canonical_request


def check(secret, method, raw_path, headers, body):
    """Returns (ok, reason, record) for one request."""
    algorithm, fields = parse_authorization(headers.get("authorization", ""))
    if algorithm != "AWS4-HMAC-SHA256":
        return False, "not a Version 4 signature", {}
    credential = fields.get("Credential", "").split("/", 1)
    signed = fields.get("SignedHeaders", "").split(";")
    if len(credential) != 2:
        return False, "no credential", {}
    for required in ("host", "x-amz-date", "x-amz-content-sha256"):
        if required not in signed:
            return False, required + " is not signed", {}
    for name in signed:
        if name not in headers:
            return False, "signed header " + name + " is not in the request", {}
    payload_hash = headers.get("x-amz-content-sha256", "")
    body_hash = hashlib.sha256(body).hexdigest()
    if payload_hash != "UNSIGNED-PAYLOAD" and payload_hash != body_hash:
        return False, "x-amz-content-sha256 is not the body's hash", {}
    amz_date = headers.get("x-amz-date", "")
    if not credential[1].startswith(amz_date[:8]):
        return False, "credential date differs from x-amz-date", {}
    expected, canonical = signature(secret, method, raw_path, headers, signed, payload_hash,
                                    credential[1], amz_date)
    record = {"access_key": credential[0], "signed_headers": signed,
              "expected": expected, "got": fields.get("Signature", ""),
              "canonical_request": canonical}
    if not hmac.compare_digest(expected, fields.get("Signature", "")):
        return False, "signature differs", record
    return True, "", record


def self_test():
    # The GET Object example of the published Version 4 documentation.
    headers = {
        "host": "examplebucket.s3.amazonaws.com",
        "range": "bytes=0-9",
        "x-amz-content-sha256": hashlib.sha256(b"").hexdigest(),
        "x-amz-date": "20130524T000000Z",
    }
    got, _ = signature("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "GET", "/test.txt", headers,
                       ["host", "range", "x-amz-content-sha256", "x-amz-date"], headers[
                           "x-amz-content-sha256"], "20130524/us-east-1/s3/aws4_request",
                       "20130524T000000Z")
    want = "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"
    print("self-test", "ok" if got == want else "FAILED: " + got)
    return 0 if got == want else 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        headers = {name.lower(): value for name, value in self.headers.items()}
        ok, reason, record = check(self.server.secret, self.command, self.path, headers, body)
        record.update({"method": self.command, "path": self.path, "ok": ok, "reason": reason,
                       "headers": headers, "body_sha256": hashlib.sha256(body).hexdigest()})
        with open(self.server.log, "a") as log:
            log.write(json.dumps(record) + "\n")
        if ok:
            self.answer(200, extra=[("ETag", '"%s"' % hashlib.md5(body).hexdigest())])
            return
        error = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch"
                 "</Code><Message>The request signature we calculated does not match the "
                 "signature you provided. (" + reason + ")</Message></Error>").encode()
        self.answer(403, error, [("Content-Type", "application/xml")])

    do_PUT = do_GET = do_POST = do_HEAD = do_DELETE = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--secret")
    parser.add_argument("--log", default="/dev/null")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.secret = args.secret
    server.log = args.log
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
