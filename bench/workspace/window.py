#!/usr/bin/env python3
"""The start path of the AI workspace in the editor's window against one info round trip."""
import os, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell-support"))
from measure import Driver  # noqa: E402

page = open(sys.argv[1]).read()
runs = 5 if os.environ.get("PELMAR_BENCH_QUICK") else 400
d = Driver()
try:
    time.sleep(2)
    script = page + "\nconst [runs, done] = arguments;" \
        "window.__pelmarWorkspaceBench(runs).then(done, (e) => done({error: String(e)}));"
    r = d.call("POST", f"/session/{d.sid}/execute/async", {"script": script, "args": [runs]})
finally:
    d.close()
if "error" in r:
    raise RuntimeError(r["error"])
print(f"FIGURE workspace_info_round_trip_ms {r['roundTrip']:.3f} -")
print(f"FIGURE workspace_start_path_ms {r['startPath']:.3f} -")
print(f"FIGURE workspace_start_ratio {r['startPath'] / r['roundTrip']:.3f} <=3")
