#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into <out>/<target>/: shapes that reach deep nesting,
frames past their limits and zip64 fields, which random mutation alone finds late or never."""
import io, json, os, struct, sys, zipfile

out = sys.argv[1]
TOKEN = "0" * 64


def write(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def line(value):
    return json.dumps(value, separators=(",", ":")) + "\n"


def deep(depth, opener="[", closer="]"):
    return opener * depth + closer * depth


auth = line({"version": 1, "id": "auth", "token": TOKEN, "clientName": "c"})
req = lambda i, args="{}": '{"version":1,"id":"%s","tool":"get_status","args":%s}\n' % (i, args)

# The agent target reads byte 0 as its mode (bit 0: later frames under the real 16 MiB limit,
# else a small one so long frames are reached with short inputs).
write("agent", "plain", b"\x01" + (auth + req("a")).encode())
write("agent", "pipelined", b"\x01" + (auth + req("a") + req("b", '{"x":[1,2,{"y":null}]}')).encode())
write("agent", "deep-args", b"\x01" + (auth + req("d", '{"a":' + deep(100_000) + "}")).encode())
write("agent", "deep-at-bound", b"\x01" + (auth + req("d", '{"a":' + deep(510) + "}")).encode())
write("agent", "deep-unclosed", b"\x01" + (auth + req("d", "{" * 50_000)).encode())
write("agent", "long-first-frame", b"\x01" + (auth[:-2] + " " * 5000 + "}\n").encode())
write("agent", "long-later-frame", b"\x00" + (auth + req("l", '{"p":"' + "x" * 20_000 + '"}')).encode())
write("agent", "escapes", b"\x01" + (auth + req("\\u0007\\u0085", '{"s":"\\ud83d\\ude00\\u0000"}')).encode())

# Commands: byte 0 picks method and headers (7 = POST, app origin, right token, JSON).
ipc = lambda name, body: b"\x07" + name.encode() + b"\n\n" + body.encode()
write("command_decoder", "plain", ipc("create_course_folder", '{"chosenPath":"/x"}'))
write("command_decoder", "deep", ipc("extract_archive", '{"requestId":' + deep(100_000) + "}"))
write("command_decoder", "deep-objects", ipc("agent_set_applying", '{"generation":1,"applying":' + deep(600, '{"a":', "}") + "}"))
write("command_decoder", "raw", b"\x0f" + b"kvw_upload\n\n" + bytes(range(256)))


def archive(files, zip64=False, method=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method, allowZip64=True) as z:
        for name, data in files:
            if zip64:
                with z.open(zipfile.ZipInfo(name), "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(name, data)
    return b.getvalue()


write("extract", "plain.zip", archive([("a.txt", b"hello"), ("dir/b.txt", b"x" * 300)]))
write("extract", "stored.zip", archive([("course.zoz.json", b"{}"), ("archive-info.json", b"{}"),
                                          ("assets/p.png", b"png")], method=zipfile.ZIP_STORED))
write("extract", "zip64-entries.zip", archive([("a.bin", b"z" * 1000), ("b/c.txt", b"zip64")], zip64=True))
inner = archive([("i.txt", b"inner")])
write("extract", "nested-and-escaping.zip", archive([("pkg/inner.zip", inner), ("../x", b"y")], method=zipfile.ZIP_STORED))
# A bomb in miniature: the header claims 10 bytes, the data inflates to 1 MiB.
bomb = bytearray(archive([("bomb.txt", b"\0" * (1 << 20))]))
i = bomb.find(b"PK\x03\x04")
struct.pack_into("<I", bomb, i + 22, 10)
j = bomb.find(b"PK\x01\x02")
struct.pack_into("<I", bomb, j + 24, 10)
write("extract", "understated-size.zip", bytes(bomb))
# A zip64 end record whose locator points past the file.
tail = archive([("t.txt", b"t")], zip64=True)
write("extract", "zip64-bad-locator.zip", tail + b"PK\x06\x07" + struct.pack("<IQI", 0, 1 << 40, 1))
