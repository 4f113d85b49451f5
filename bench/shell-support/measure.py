#!/usr/bin/env python3
"""Shared by the shell benchmarks: builds the bare reference, runs both sides and prints FIGUREs."""
import json, os, re, shutil, socket, subprocess, sys, tempfile, time, urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PELMAR_BUILD", os.path.join(ROOT, "build"))
PELMAR = os.path.join(BUILD, "pelmar")
OUT = os.path.join(BUILD, "bench")


def bare_binary():
    # Built with the native targets (bench/CMakeLists.txt).
    exe = os.path.join(OUT, "bench_bare_shell")
    if not os.path.exists(exe):
        raise RuntimeError("build the native targets first: " + exe + " is missing")
    return exe


def private_env():
    home = tempfile.mkdtemp(prefix="pelmar-bench-")
    # A plain session in a fresh HOME: every per-user folder follows from HOME and the runtime folder.
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    return home, env


def first_line(cmd, pattern, env, timeout=60):
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    try:
        for line in p.stdout:
            m = re.match(pattern, line)
            if m:
                return (time.monotonic() - start) * 1000.0, m.group(1)
            if time.monotonic() - start > timeout:
                break
    finally:
        p.kill()
        p.wait()
    raise RuntimeError("no report from " + cmd[0])


def startup(runs=5):
    bare = bare_binary()
    pel, ref = [], []
    for _ in range(runs):
        home, env = private_env()
        env["PELMAR_BOOT_REPORT"] = "1"
        pel.append(first_line([PELMAR], r"PELMAR_BOOTED ([0-9.]+)", env)[0])
        ref.append(first_line([bare, "startup"], r"BARE_BOOTED ([0-9.]+)", env)[0])
        shutil.rmtree(home, ignore_errors=True)
    pel.sort(); ref.sort()
    p, r = pel[len(pel) // 2], ref[len(ref) // 2]
    print(f"FIGURE startup_pelmar_ms {p:.1f} -")
    print(f"FIGURE startup_bare_ms {r:.1f} -")
    print(f"FIGURE startup_ratio {p / r:.3f} <=1.3")


class Driver:
    def __init__(self):
        s = socket.socket(); s.bind(("127.0.0.1", 0)); self.port = s.getsockname()[1]; s.close()
        self.home, env = private_env()
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(150):
            try:
                self.call("GET", "/status"); break
            except Exception:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": PELMAR, "args": ["--automation"]}}}}
        self.sid = self.call("POST", "/session", caps)["sessionId"]
        self.call("POST", f"/session/{self.sid}/timeouts", {"script": 120000})

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=180) as r:
            return json.loads(r.read())["value"]

    def rate(self, command, n):
        script = ("const [cmd,n,done]=arguments;(async()=>{const h={'Content-Type':'application/json','X-Pelmar-Token':window.__PELMAR__.token};"
                  "for(let i=0;i<50;i++){await (await fetch('ipc://localhost/'+cmd,{method:'POST',headers:h,body:'{}'})).text();}"
                  "const t=performance.now();for(let i=0;i<n;i++){await (await fetch('ipc://localhost/'+cmd,{method:'POST',headers:h,body:'{}'})).text();}"
                  "done(n/((performance.now()-t)/1000));})().catch(e=>done(-1));")
        return self.call("POST", f"/session/{self.sid}/execute/async", {"script": script, "args": [command, n]})

    def close(self):
        try:
            self.call("DELETE", f"/session/{self.sid}")
        except Exception:
            pass
        self.proc.kill(); self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def ipc(n=2000):
    bare = bare_binary()
    _, env = private_env()
    ref = float(first_line([bare, "ipc", str(n)], r"BARE_RATE ([0-9.]+)", env, timeout=120)[1])
    d = Driver()
    try:
        time.sleep(2)
        rate = d.rate("app.version", n)
    finally:
        d.close()
    print(f"FIGURE ipc_pelmar_per_s {rate:.1f} -")
    print(f"FIGURE ipc_bare_per_s {ref:.1f} -")
    print(f"FIGURE ipc_ratio {rate / ref:.3f} >=0.8")


def dispatch(n=2000):
    d = Driver()
    try:
        time.sleep(2)
        bare = d.rate("shell.boot_state", n)
        sync = d.rate("take_pending_startup_course", n)
    finally:
        d.close()
    print(f"FIGURE dispatch_sync_per_s {sync:.1f} -")
    print(f"FIGURE dispatch_transport_per_s {bare:.1f} -")
    print(f"FIGURE dispatch_ratio {sync / bare:.3f} >=0.9")


if __name__ == "__main__":
    # A quick run (PELMAR_BENCH_QUICK) is one small iteration of each side.
    quick = bool(os.environ.get("PELMAR_BENCH_QUICK"))
    sizes = {"startup": {"runs": 1}, "ipc": {"n": 50}, "dispatch": {"n": 50}} if quick else {}
    name = sys.argv[1]
    {"startup": startup, "ipc": ipc, "dispatch": dispatch}[name](**sizes.get(name, {}))
