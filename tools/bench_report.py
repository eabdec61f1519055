"""Prints the benchmark figures of build/bench-results beside their goals."""
import json
import pathlib
import sys

results = {}
for f in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    try:
        for b in json.loads(f.read_text()).get("benchmarks", []):
            key = b["name"]
            if b.get("run_type") == "iteration" and b.get("repetitions", 1) > 1:
                key += f"#{b.get('repetition_index', 0)}"  # each repetition kept
            results[key] = b
    except (ValueError, KeyError):
        print(f"{f.name}: unreadable results")


def find(prefix):
    return [b for n, b in results.items() if n.startswith(prefix) and not b.get("error_occurred")]


def ms(b):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * unit


rows = []
# A benchmark that stopped with an error has no figures: it misses its goal.
for n, b in results.items():
    if b.get("error_occurred"):
        rows.append((n, b.get("error_message", "error"), "runs to its end", "MISSED"))


def row(what, value, goal, ok):
    rows.append((what, value, goal, "ok" if ok else "MISSED"))


# BM_DecodeTelemetryTraced and the input rows with trace:1 run with the protocol
# trace on; they are held to the same goals as without it.
for b in find("BM_DecodeTelemetry"):
    gbs = b.get("GB/s", b.get("bytes_per_second", 0) / 1e9)
    row(f"decoder {b['name']}", f"{gbs:.2f} GB/s", ">= 1 GB/s", gbs >= 1)
for b in find("BM_ArrowPressToFrame") + find("BM_KnobStepToFrame") + find("BM_FastKnobDrag"):
    med, p99 = b.get("median_us", 0), b.get("p99_us", 0)
    row(f"input to wire {b['name']}", f"median {med:.0f} us, p99 {p99:.0f} us",
        "median < 200 us, p99 < 2 ms", med < 200 and p99 < 2000)
for b in find("BM_RefreshTnxVbk"):
    if b["name"].endswith("AndRepaint"):
        continue
    row("display refresh (TNX and VBK)", f"{ms(b) * 1000:.0f} us", "< 1 ms", ms(b) < 1)


def median_of(prefix):
    """The median aggregate of a benchmark run with repetitions, else its one run."""
    runs = find(prefix)
    med = [b for b in runs if b.get("aggregate_name") == "median"]
    return med[0] if med else (runs[0] if runs else None)


# The upload and the bare exchange run as repetitions interleaved in random order,
# so that both medians come from the same stretch of the machine's time.
up, bare = median_of("BM_Upload"), median_of("BM_BareExchange")
if up and bare:
    u, r = up["bytes_per_second"] / 1e6, bare["bytes_per_second"] / 1e6
    row("upload 4 MiB (medians)", f"{u:.1f} MB/s vs bare {r:.1f} MB/s ({100 * u / r:.0f} %)", ">= 40 % of bare", u >= 0.40 * r)
    reps = [b for b in find("BM_Upload") if b.get("run_type") != "aggregate"] or [up]
    growth = max(b.get("rss_growth_KiB", 0) for b in reps)  # the worst repetition
    image = up.get("image_KiB", 0)
    row("memory while uploading", f"+{growth:.0f} KiB for a {image:.0f} KiB image",
        "image once plus a constant", growth < image + 2048)
for b in find("BM_Wakeups"):
    state = b["name"].split("/")[1]
    wake, main, pct = b.get("wakeups_per_s", 0), b.get("main_wakeups_per_s", 0), b.get("cpu_pct_of_core", 0)
    reports = b.get("reports_per_s", 0)
    limit = 10 + 5 * reports
    # Idle states also keep the idle CPU goal; with reports the CPU is shown beside.
    goal = f"<= {limit:.0f}/s (10 + 5 x {reports:.0f} reports/s)" if reports else "<= 10/s, CPU < 1 %"
    row(f"wake-ups {state}", f"{wake:.1f}/s (main thread {main:.1f}/s), CPU {pct:.2f} %", goal,
        b.get("error_occurred") is not True and wake <= limit and (reports > 0 or pct < 1))
for b in find("BM_Storm"):
    n, pct = b.get("connects_in_3s", 0), b.get("cpu_pct_of_core", 0)
    row(f"reconnect storm {b['name'].split('/')[1]}", f"{n:.0f} connects in 3 s, CPU {pct:.2f} %",
        "<= 20 connects in 3 s, CPU < 5 %", n <= 20 and pct < 5)
# The browser companion: headless Chromium against the program and the simulated KDW.
for name, what, goal in (("BM_WebActionToFrame", "browser action to frame at the KDW", 20),
                         ("BM_WebReportToPage", "report to page updated", 50)):
    for b in find(name):
        med, p99 = b.get("median_ms", 0), b.get("p99_ms", 0)
        row(what, f"median {med:.1f} ms, p99 {p99:.1f} ms", f"median < {goal} ms", med < goal)
for b in find("BM_WebViewers16"):
    pct, idle = b.get("main_cpu_pct", 0), b.get("main_cpu_pct_no_viewers", 0)
    row("16 browser viewers, 4 reports/s", f"main thread CPU {pct:.2f} % (none: {idle:.2f} %), "
        f"{b.get('states_per_s_each', 0):.1f} states/s each", "main thread CPU < 5 %", pct < 5)
# The MQTT bridge: the program against a Mosquitto broker and the simulated KDW.
for name, what, goal in (("BM_MqttCmdToFrame", "MQTT cmd to frame at the KDW", 5),
                         ("BM_MqttReportToState", "report to MQTT state at a subscriber", 10)):
    for b in find(name):
        med, p99 = b.get("median_ms", 0), b.get("p99_ms", 0)
        row(what, f"median {med:.2f} ms, p99 {p99:.1f} ms", f"median < {goal} ms", med < goal)
for b in find("BM_MqttQuiet4Hz"):
    pct, wake = b.get("main_cpu_pct", 100), b.get("wakeups_per_s", 1e9)
    row("MQTT bridge, 4 reports/s", f"main thread CPU {pct:.2f} %, {wake:.1f} wake-ups/s",
        "CPU < 1 %, <= 30 wake-ups/s", pct < 1 and wake <= 30)
for b in find("BM_MqttOutageMemory"):
    growth = b.get("rss_peak_kb", 1e9) - b.get("rss_before_kb", 0)
    row(f"MQTT broker away {b.get('outage_s', 0):.0f} s", f"RSS +{growth:.0f} KiB, back in "
        f"{b.get('back_s', 0):.1f} s", "RSS < +1024 KiB, back < 5 s",
        growth < 1024 and b.get("back_s", 99) < 5)
for b in find("BM_ProcessStartToOpenLink"):
    row("start to OpenLink", f"{ms(b):.0f} ms", "< 300 ms", ms(b) < 300)
for b in find("BM_ProcessSigtermToExit") + find("BM_FormClose"):
    row(f"close to exit {b['name']}", f"{ms(b):.1f} ms", "< 300 ms", ms(b) < 300)
for b in find("BM_Flood"):
    mbs, lost, extra = b.get("MB_per_s", 0), b.get("lost", -1), b.get("extra", -1)
    row(f"telemetry flood {b['name']}",
        f"{mbs:.1f} MB/s, {lost:.0f} lost, {extra:.0f} extra, RSS +{b.get('rss_growth_KiB', 0):.0f} KiB",
        "no loss at >= 50 MB/s", mbs >= 50 and lost == 0 and extra == 0)
for b in find("BM_SoakStallAndMemory"):
    stall = b.get("max_stall_ms", float("inf"))
    row("soak: longest main-thread stall", f"{stall:.0f} ms", "< 100 ms", stall < 100)
for b in find("BM_SoakStallAndMemory"):
    growth, bound = b.get("rss_growth_KiB", float("inf")), b.get("bound_KiB", 0)
    row("soak: memory growth", f"+{growth:.0f} KiB", f"< {bound:.0f} KiB", growth < bound)
for b in find("BM_MapOpen"):
    row("map: first opening", f"{ms(b):.0f} ms", "< 150 ms", ms(b) < 150)
    data = b.get("world_KiB", 0) + b.get("land_KiB", 0)
    row("map: land data in memory", f"{data / 1024:.2f} MB", "< 5 MB", 0 < data < 5 * 1024)
for b in find("BM_MapRepaint"):
    med = b.get("median_ms", float("inf"))
    what = "as a new minute moves the night" if "NewMinute" in b["name"] else "as the pointer moves"
    row(f"map: repaint at 1920 x 1080 {what}",
        f"median {med:.2f} ms, max {b.get('max_ms', 0):.1f} ms", "median < 8 ms", med < 8)
for b in find("BM_NightShade"):
    row("map: night shading computed", f"{ms(b):.2f} ms", "< 2 ms", ms(b) < 2)
# A benchmark that failed (for example a link that never opened) is a missed goal.
for n, b in results.items():
    if b.get("error_occurred"):
        row(n, b.get("error_message", "failed"), "runs", False)
for b in find("BM_SetPosToFrame"):
    med, p99 = b.get("median_us", 0), b.get("p99_us", 0)
    row("rotator set_pos to frame", f"median {med:.0f} us, p99 {p99:.0f} us",
        "median < 300 us, p99 < 3 ms", med < 300 and p99 < 3000)
for b in find("BM_UdpDatagramToFrame"):
    med, p99 = b.get("median_us", 0), b.get("p99_us", 0)
    row("UDP rotor datagram to frame", f"median {med:.0f} us, p99 {p99:.0f} us",
        "median < 300 us", med < 300)
for b in find("BM_SetFreqThenGetFreq"):
    pairs, ok = b.get("pairs", 0), b.get("consistent", 0)
    row("F then f reads back what was set", f"{ok:.0f} of {pairs:.0f} pairs",
        "all of 1,000", pairs >= 1000 and ok == pairs)
quiet = {b["name"]: b for b in find("BM_PanelInputUnderFlood") if "cmds_per_s:0/" in b["name"]}
for b in find("BM_PanelInputUnderFlood"):
    if "cmds_per_s:10000/" not in b["name"]:
        continue
    med, p99 = b.get("median_us", 0), b.get("p99_us", 0)
    base = next(iter(quiet.values()), {}).get("p99_us", 0)
    row("panel input to wire, 10,000 cmds/s client", f"median {med:.0f} us, p99 {p99:.0f} us (quiet p99 {base:.0f} us)",
        "p99 < 2 ms", p99 < 2000)

# The station as a service (tomq --headless, no display).
for b in find("BM_HeadlessStartToOpenLink"):
    row("headless start to OpenLink", f"{ms(b):.1f} ms", "< 100 ms", ms(b) < 100)
for b in find("BM_HeadlessIdle"):
    wake, rss = b.get("wakeups_per_s", 0), b.get("rss_MiB", 0)
    row("headless idle, connected quiet", f"{wake:.2f} wake-ups/s, {rss:.1f} MiB resident",
        "<= 1/s, < 30 MiB", wake <= 1 and rss < 30 and b.get("clean_exit") == 1)
for b in find("BM_HeadlessSetPosToFrame"):
    med, p99 = b.get("median_us", 0), b.get("p99_us", 0)
    row("headless rotator set_pos to frame", f"median {med:.0f} us, p99 {p99:.0f} us",
        "median < 300 us", med < 300)

width = max((len(r[0]) for r in rows), default=10)
for what, value, goal, verdict in rows:
    print(f"{what:<{width}}  {value:<48} goal {goal:<28} {verdict}")
if not rows:
    print("no benchmark results found")
