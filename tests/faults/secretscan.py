"""Looks for secrets in files: each secret in every form a peer could echo it
in (as it is, JSON-escaped, %-encoded, form-encoded, misread as Latin-1 or
Windows-1252, base64 alone and inside a longer base64 text), in UTF-8, and as it is in UTF-16 (a report text or a
Windows-style file may hold either).

The echoed forms are the list the program masks (SecretEchoForms); the C++
test of that list runs "secretscan.py --forms SECRET..." and compares:
one line per form, "<index of the secret> <form in hex>"."""
import base64
import os
import sys
import urllib.parse

# Secrets shorter than this are masked only as whole values, and their base64
# inner parts are not looked for (cSecretMinAnywhere).
MIN_ANYWHERE = 4


def _json_escaped(raw, slash):
    out = bytearray()
    for byte in raw:
        if byte in b'"\\' or (slash and byte == ord("/")):
            out += b"\\" + bytes([byte])
        elif byte < 0x20:
            out += b"\\u%04x" % byte
        else:
            out.append(byte)
    return bytes(out)


def _json_all_escaped(secret, upper):
    units = secret.encode("utf-16-be")
    text = "".join("\\u%04x" % int.from_bytes(units[i:i + 2], "big")
                   for i in range(0, len(units), 2))
    return (text.upper().replace("\\U", "\\u") if upper else text).encode("ascii")


def _percent_all(raw, case):
    return b"".join((b"%%%02X" if case == 1 or (case == 2 and i % 2 == 0) else b"%%%02x") % byte
                    for i, byte in enumerate(raw))


def _base64_forms(raw, inner):
    found = []
    for encode in (base64.b64encode, base64.urlsafe_b64encode):
        alone = encode(raw)
        found += [alone, alone.rstrip(b"=")]
        for align in range(3) if inner else ():
            encoded = encode(b"\0" * align + raw + b"\0\0")
            first, end = (8 * align + 5) // 6, 8 * (align + len(raw)) // 6
            if end > first:
                found.append(encoded[first:end])
    return found


def _cp1252_read(raw):
    # The five bytes Windows-1252 leaves undefined read as the C1 controls.
    return "".join(bytes([b]).decode("cp1252") if b not in b"\x81\x8d\x8f\x90\x9d" else chr(b)
                   for b in raw)


def _misread_forms(secret, raw):
    if raw.isascii():
        return []
    found = [raw.decode("latin-1").encode("utf-8"), _cp1252_read(raw).encode("utf-8")]
    if all(ord(c) < 0x100 for c in secret):
        found.append(secret.encode("latin-1"))
    return found


def echo_forms(secret):
    """The forms of the secret that the program masks, in its order."""
    raw = secret.encode("utf-8")
    if not raw:
        return []
    found = [raw, _json_escaped(raw, False), _json_escaped(raw, True),
             _json_all_escaped(secret, False), _json_all_escaped(secret, True)]
    found += [_percent_all(raw, case) for case in range(3)]
    found.append(urllib.parse.quote_plus(secret, safe="").encode("ascii"))
    found += _misread_forms(secret, raw)
    found += _base64_forms(raw, len(raw) >= MIN_ANYWHERE)
    unique = []
    for form in found:
        if form and form not in unique:
            unique.append(form)
    return unique


def forms(secret):
    """Byte strings that would betray the secret in a file or a stream."""
    found = set(echo_forms(secret))
    found |= {secret.encode("utf-16-le"), secret.encode("utf-16-be")}
    return {f for f in found if len(f) >= 6}


def leaks(paths, secrets):
    """[(path, secret name, form)] for every secret found in one of the files."""
    found = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        found += [(path, name, form) for name, form in leaks_in(data, secrets)]
    return found


def leaks_in(data, secrets):
    """[(secret name, form)] for every form of a secret found in data."""
    return [(name, form.decode("latin-1")) for name, secret in secrets.items()
            for form in sorted(forms(secret)) if form in data]


def files_under(folder):
    result = []
    for root, _, names in os.walk(folder):
        result += [os.path.join(root, n) for n in names]
    return result


def bearer_tokens(requests):
    """The bearer tokens a simulator's request log shows."""
    tokens = set()
    for request in requests:
        value = request.get("headers", {}).get("authorization", "")
        if value.lower().startswith("bearer "):
            tokens.add(value[7:].strip())
    return tokens


if __name__ == "__main__" and sys.argv[1:2] == ["--forms"]:
    for index, secret in enumerate(sys.argv[2:]):
        for form in echo_forms(secret):
            print(index, form.hex())
