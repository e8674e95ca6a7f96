"""Cold start, idle memory and packaged size of the app, side by side with the
same UI build opened as a Chromium app window under the same X server.

Cold start: from spawning the process to the first screen grab that shows
the UI's first screen. Signed out (each run starts with a fresh home), that
is the sign-in view, whose button is the only thing on screen in the default
theme's accent colour, #E85D1F.
Memory: ten seconds after that mark, the sum of PSS over the process and all
its descendants (for the app: the host and WebKit's web and network
processes; for the peer: every Chromium process).
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST_SCREEN_COLOUR = "E85D1F"


def descendants(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, pending = [], [root_pid]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(command, environment, wait_tool):
    start = time.monotonic_ns()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        waited = subprocess.run([wait_tool, FIRST_SCREEN_COLOUR, str(start), "30000"],
                                capture_output=True, text=True)
        if waited.returncode != 0:
            raise RuntimeError(f"{command[0]} never painted its first screen: {waited.stderr}")
        painted_ms = float(waited.stdout)
        time.sleep(10)
        memory_kib = sum(pss_kib(pid) for pid in descendants(process.pid))
        return painted_ms, memory_kib
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        time.sleep(0.5)


def packaged_sizes(generated_source):
    text = open(generated_source).read()
    stored = sum(int(size) for size in re.findall(r"std::array<std::uint8_t, (\d+)>", text))
    served = sum(int(size) for size in re.findall(r'\{"/[^"]*", document_\d+, (\d+)\}', text))
    return stored, served


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    root = os.path.abspath(os.path.join(HERE, "..", ".."))
    build = os.path.join(root, arguments.build)
    app = os.path.join(build, "host", "orvel-ai-desktop")
    wait_tool = os.path.join(build, "bench", "wait_for_colour")
    chromium = shutil.which("chromium")
    port = 18500
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "serve_spa.py"),
                               os.path.join(root, "ui", "dist"), str(port)])
    results = {"orvel-ai-desktop": [], "chromium --app": []}
    try:
        for run in range(arguments.runs):
            for name in results:
                home = tempfile.mkdtemp(prefix="orvel-bench-")
                environment = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data",
                                   XDG_CACHE_HOME=f"{home}/cache", XDG_CONFIG_HOME=f"{home}/config")
                if name == "orvel-ai-desktop":
                    command = [app]
                else:
                    command = [chromium, f"--app=http://127.0.0.1:{port}/", "--no-sandbox",
                               "--disable-gpu", "--disable-quic", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update",
                               "--disable-sync", "--password-store=basic", f"--user-data-dir={home}/chromium",
                               "--window-position=0,0", "--window-size=1280,800"]
                results[name].append(one_run(command, environment, wait_tool))
                shutil.rmtree(home, ignore_errors=True)
                print(f"run {run + 1} {name}: {results[name][-1][0]:.0f} ms, "
                      f"{results[name][-1][1] / 1024:.1f} MiB", file=sys.stderr)
    finally:
        server.terminate()
    ours, peer = results["orvel-ai-desktop"], results["chromium --app"]
    start_ours = statistics.median(r[0] for r in ours)
    start_peer = statistics.median(r[0] for r in peer)
    memory_ours = statistics.median(r[1] for r in ours) / 1024
    memory_peer = statistics.median(r[1] for r in peer) / 1024
    stored, served = packaged_sizes(os.path.join(build, "host", "generated", "packaged_documents.cpp"))
    print(f"\nMedians over {arguments.runs} runs (Xvfb, same machine, same UI build)\n")
    print(f"| measure | orvel-ai-desktop | chromium --app | ratio |")
    print(f"|---|---|---|---|")
    print(f"| cold start to first screen painted | {start_ours:.0f} ms | {start_peer:.0f} ms | "
          f"{start_ours / start_peer:.2f} |")
    print(f"| PSS after 10 s idle (all processes) | {memory_ours:.1f} MiB | {memory_peer:.1f} MiB | "
          f"{memory_ours / memory_peer:.2f} |")
    print(f"| packaged UI stored (Brotli) | {stored / 1000:.1f} kB | | |")
    print(f"| packaged UI served | {served / 1000:.1f} kB | | |")


if __name__ == "__main__":
    main()
