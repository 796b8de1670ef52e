"""Looks for secrets in files: each secret in clear and in its plain Base64
(with and without padding), in UTF-8 and in UTF-16 (a report text or a
Windows-style file may hold either)."""
import base64
import os


def forms(secret):
    """Byte strings that would betray the secret."""
    raw = secret.encode("utf-8")
    encoded = base64.b64encode(raw)
    found = {raw, encoded, encoded.rstrip(b"="),
             secret.encode("utf-16-le"), secret.encode("utf-16-be")}
    return {f for f in found if len(f) >= 6}


def leaks(paths, secrets):
    """[(path, secret name, form)] for every secret found in one of the files."""
    found = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for name, secret in secrets.items():
            for form in forms(secret):
                if form in data:
                    found.append((path, name, form.decode("latin-1")))
    return found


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
