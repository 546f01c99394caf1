"""Measures what a finalised upload stores, as the service's processing does
after an upload: the file's length in seconds (ffprobe), which then shows as
"duration" in the file's record. Measurements run in the background, one at a
time, each bounded by PROBE_TIMEOUT_S; a file that is no media keeps no
duration. Pending ones are kept by a state folder and resumed at start."""

import asyncio
import logging
import math
from pathlib import Path

from aiohttp import web

PROBE_TIMEOUT_S = 30

log = logging.getLogger("fake_service")


async def duration_of(path):
    """The media's length in seconds, or None (no media, no ffprobe, or no answer in time)."""
    try:
        probe = await asyncio.create_subprocess_exec(
            "ffprobe", "-v", "error", "-show_entries", "format=duration",
            "-of", "default=noprint_wrappers=1:nokey=1", str(path),
            stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL)
    except OSError as e:
        log.warning("media: cannot run ffprobe: %s", e)
        return None
    try:
        out, _ = await asyncio.wait_for(probe.communicate(), PROBE_TIMEOUT_S)
    except asyncio.TimeoutError:
        probe.kill()
        await probe.wait()
        log.warning("media: ffprobe gave no answer for %s within %d s", path, PROBE_TIMEOUT_S)
        return None
    try:
        seconds = float(out.decode("ascii", errors="replace").strip()[:32])
    except ValueError:
        return None
    return round(seconds, 3) if probe.returncode == 0 and math.isfinite(seconds) and seconds >= 0 else None


def attach(app, state):
    lock = asyncio.Lock()

    def clear(state):
        for task in getattr(state, "media_tasks", {}).values():
            task.cancel()
        state.media_tasks = {}  # file id -> task
        state.media_pending = {}  # file id -> path of the stored bytes

    state.add_reset_hook(clear)
    state.keep("media_pending")

    async def measure(file_id, path):
        try:
            async with lock:
                seconds = await duration_of(path)
            record = next((f for f in state.files if f.get("id") == file_id), None)
            if record is not None and seconds is not None:
                record["duration"] = seconds
            log.info("media: %s lasts %s s", file_id, seconds)
        finally:
            state.media_pending.pop(file_id, None)
            state.media_tasks.pop(file_id, None)
            state.commit()

    def measure_later(file_id, path):
        state.media_pending[file_id] = str(path)
        state.media_tasks[file_id] = asyncio.ensure_future(measure(file_id, Path(path)))

    state.measure_later = measure_later
    for file_id, path in list(state.media_pending.items()):
        measure_later(file_id, path)

    async def pending(request):
        return web.json_response({"pending": sorted(state.media_pending)})

    app.router.add_get("/__control/media/pending", pending)
