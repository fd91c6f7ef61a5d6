"""Many registry keys and values at once: a .reg file imported with the
prefix's own reg.exe into one registry view (one wine run per view, where
regtool.exe takes one run per value)."""
from __future__ import annotations

import tempfile
from pathlib import Path

from .wine import Wine

# name -> (kind, data); kind: sz, expand, multi (list of texts), dword, qword, binary (bytes)
Values = dict[str, tuple[str, object]]


def _hex(kind_prefix: str, data: bytes) -> str:
    return kind_prefix + ",".join(f"{b:02x}" for b in data)


def _utf16z(text: str) -> bytes:
    return (text + "\0").encode("utf-16-le")


def _value_line(name: str, kind: str, data) -> str:
    label = "@" if name == "" else '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if kind == "sz":
        body = '"' + str(data).replace("\\", "\\\\").replace('"', '\\"') + '"'
    elif kind == "dword":
        body = f"dword:{int(data):08x}"
    elif kind == "qword":
        body = _hex("hex(b):", int(data).to_bytes(8, "little"))
    elif kind == "expand":
        body = _hex("hex(2):", _utf16z(str(data)))
    elif kind == "multi":
        body = _hex("hex(7):", b"".join(_utf16z(t) for t in data) + b"\0\0")
    elif kind == "binary":
        body = _hex("hex:", bytes(data))
    else:
        raise ValueError(kind)
    return f"{label}={body}"


def import_keys(wine: Wine, keys: dict[str, Values], view: int) -> None:
    """Creates every key (HKLM\\..., HKCU\\...) with its values in the 32- or
    64-bit view of the registry."""
    roots = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in keys.items():
        root, _, rest = key.partition("\\")
        lines.append(f"[{roots.get(root, root)}\\{rest}]")
        lines += [_value_line(name, kind, data) for name, (kind, data) in values.items()]
        lines.append("")
    with tempfile.NamedTemporaryFile(dir=wine.scratch, suffix=".reg", delete=False) as f:
        f.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
        path = Path(f.name)
    try:
        assert wine.command("reg", "import", wine.winpath(path), f"/reg:{view}") == 0, "reg import failed"
    finally:
        path.unlink(missing_ok=True)


def delete_key(wine: Wine, key: str, view: int) -> None:
    """Removes a key with everything below it (missing keys are fine)."""
    wine.command("reg", "delete", key, "/f", f"/reg:{view}")
