#!/usr/bin/python3
"""Local stand-in for the cloud service: REST under /v2, sign-in pages under
/v1, Socket.IO at the root, test controls under /__control/.

Prints "FAKE_SERVICE_READY port=<n>" once listening."""

import sys

# The source tree stays free of __pycache__ folders.
sys.dont_write_bytecode = True

import argparse
import asyncio
import ctypes
import logging
import os
import shutil
import signal
import socket
import tempfile
import threading
from pathlib import Path

from aiohttp import web

import control
import media
import persist
from cdn import make_cdn_middleware
import routes
import sockets
from faults import json_errors, make_middleware
from state import State, load_seed

HERE = Path(__file__).resolve().parent
DEFAULT_SEED_DIR = HERE.parent / "fixtures" / "seed"

log = logging.getLogger("fake_service")


def keep_freed_memory():
    """Uploaded bodies arrive in pieces of up to 256 KiB, each a new bytes
    object. glibc's sliding thresholds give such pieces new pages (an mmap, or
    heap trimmed and grown again), and first touches of pages cost the service
    more than its copies: with three part uploads at once it took five times
    the CPU per byte of one stream. Fixed thresholds keep freed pages for the
    next pieces."""
    m_trim_threshold, m_mmap_threshold = -1, -3
    try:
        libc = ctypes.CDLL(None)
        libc.mallopt(m_mmap_threshold, 4 * 1024 * 1024)
        libc.mallopt(m_trim_threshold, 64 * 1024 * 1024)
    except (OSError, AttributeError):
        pass  # not glibc: its own allocator's defaults


def build_app(state):
    app = web.Application(middlewares=[make_middleware(state), json_errors, make_cdn_middleware(state)],
                          client_max_size=1024 ** 3)
    app["state"] = state

    async def commit(request, response):
        state.commit()

    app.on_response_prepare.append(commit)
    sockets.attach(app, state)
    control.register(app, state)
    media.attach(app, state)
    names = routes.register_all(app, state)
    log.info("route modules: %s", ", ".join(names))
    return app


def bind(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    return sock


def watch_stdin(loop, stop):
    """Ends the service when the parent closes our stdin (or dies)."""
    def read_until_eof():
        try:
            while os.read(sys.stdin.fileno(), 4096):
                pass
        except OSError:
            pass
        loop.call_soon_threadsafe(stop.set)

    threading.Thread(target=read_until_eof, name="stdin-watch", daemon=True).start()


async def serve(args):
    if args.state_dir:
        folder = Path(args.state_dir)
        folder.mkdir(parents=True, exist_ok=True)
        state = State(load_seed(args.seed_dir, args.seed), folder, persist.load(folder))
    else:
        state = State(load_seed(args.seed_dir, args.seed), args.scratch_dir)
    app = build_app(state)
    if args.state_dir:
        persist.attach(app, state, args.state_dir)
    # Short pings let tests see a client's pongs keep its connection.
    if args.ping_interval is not None:
        state.sio.eio.ping_interval = args.ping_interval
    if args.ping_timeout is not None:
        state.sio.eio.ping_timeout = args.ping_timeout
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    sock = bind(args.host, args.port)
    # Open Socket.IO connections must not hold up the shutdown.
    site = web.SockSite(runner, sock, shutdown_timeout=0.25)
    await site.start()
    port = sock.getsockname()[1]
    host = f"[{args.host}]" if ":" in args.host else args.host
    state.base_url = f"http://{host}:{port}"

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.exit_on_stdin_eof:
        watch_stdin(loop, stop)

    print(f"FAKE_SERVICE_READY port={port}", flush=True)
    log.info("listening on %s (seed %s)", state.base_url, args.seed)
    await stop.wait()
    log.info("stopping")
    await sockets.disconnect_all(state)
    await runner.cleanup()
    state.commit()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--seed", default="demo", help="loads <seed>.json and <seed>_*.json")
    parser.add_argument("--seed-dir", default=str(DEFAULT_SEED_DIR))
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    parser.add_argument("--state-dir", help="keeps the whole state in this folder across restarts; "
                                            "without it, a temporary folder removed at exit")
    parser.add_argument("--log-level", default=os.environ.get("FAKE_SERVICE_LOG_LEVEL", "INFO"))
    parser.add_argument("--ping-interval", type=float, default=os.environ.get("FAKE_SERVICE_PING_INTERVAL"),
                        help="seconds between Socket.IO pings (default $FAKE_SERVICE_PING_INTERVAL, else 25)")
    parser.add_argument("--ping-timeout", type=float, default=os.environ.get("FAKE_SERVICE_PING_TIMEOUT"),
                        help="seconds a client has to answer a ping (default $FAKE_SERVICE_PING_TIMEOUT, else 20)")
    args = parser.parse_args()
    keep_freed_memory()

    logging.basicConfig(stream=sys.stderr, level=args.log_level.upper(),
                        format="fake_service %(asctime)s %(levelname)s %(message)s")
    args.scratch_dir = None if args.state_dir else tempfile.mkdtemp(prefix="fake_service_")
    try:
        asyncio.run(serve(args))
    except (ValueError, OSError) as e:
        print(f"fake service: {e}", file=sys.stderr, flush=True)
        return 2
    finally:
        if args.scratch_dir:
            shutil.rmtree(args.scratch_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
