# Writes a zip from a JSON list of [name, base64 bytes] on standard input, in
# that order, duplicates and unsafe names included: what a hostile package holds.
import base64, io, json, sys, warnings, zipfile

warnings.simplefilter("ignore")
entries = json.load(sys.stdin)
out = io.BytesIO()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        z.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), base64.b64decode(data))
sys.stdout.buffer.write(out.getvalue())
