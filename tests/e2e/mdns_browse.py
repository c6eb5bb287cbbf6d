"""Browses for one DNS-SD service type with python3-zeroconf and prints what it resolved as JSON.

Usage: mdns_browse.py SERVICE_TYPE TIMEOUT_SECONDS [INSTANCES]
Waits until INSTANCES (default 1) instances are seen or the time is up, then resolves them.
Prints one JSON object per resolved instance: name, server, port, addresses, txt (in wire order).
"""
import json
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf


def txt_strings(raw: bytes):
    out, i = [], 0
    while i < len(raw):
        n = raw[i]
        out.append(raw[i + 1:i + 1 + n].decode("utf-8", "replace"))
        i += 1 + n
    return out


def main():
    service_type, timeout = sys.argv[1], float(sys.argv[2])
    wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    zc = Zeroconf()
    found = []
    seen = threading.Event()

    def on_change(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Added:
            found.append(name)
            if len(set(found)) >= wanted:
                seen.set()

    ServiceBrowser(zc, service_type, handlers=[on_change])
    deadline = time.monotonic() + timeout
    seen.wait(timeout)
    time.sleep(0.5)  # let every instance that answered the same query arrive
    results = []
    for name in list(dict.fromkeys(found)):
        left = max(0.5, deadline - time.monotonic())
        info = zc.get_service_info(service_type, name, timeout=int(left * 1000))
        if info is None:
            results.append({"name": name, "resolved": False})
            continue
        results.append({
            "name": name,
            "resolved": True,
            "server": info.server,
            "port": info.port,
            "addresses": info.parsed_addresses(),
            "txt": txt_strings(info.text or b""),
        })
    zc.close()
    print(json.dumps(results))


if __name__ == "__main__":
    main()
