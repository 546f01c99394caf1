"""Recordings' media: GET /__media/<id>.<ext> (any query accepted) answers a
small file made on first use by the ffmpeg program from lavfi sources, with
Range support (aiohttp's FileResponse). The extension picks the kind:

  .mp4  2 s H.264/AAC          .m4a  2 s AAC        .mp3  2 s MP3
  .wav  2 s PCM                .mkv  2 s H.264/AAC (remuxed by the player)

A name whose stem ends in "-mpeg4" with .mkv is MPEG-4 Part 2 video with MP3
audio, which the player must encode again. A "delay_ms" query (at most
30000) holds the first byte back that long: the slow route of the spinner. Unknown extensions are 404, as is
everything when ffmpeg is missing. A scripted fault (POST /__control/faults
with "delay_ms") delays the first byte like on any route."""

import asyncio
import logging
from pathlib import Path

from aiohttp import web

log = logging.getLogger("fake_service")

VIDEO = ["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=2"]
AUDIO = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"]
H264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30"]
KINDS = {
    "mp4": VIDEO + AUDIO + H264 + ["-c:a", "aac", "-shortest", "-movflags", "+faststart"],
    "m4a": AUDIO + ["-c:a", "aac"],
    "mp3": AUDIO + ["-c:a", "libmp3lame"],
    "wav": AUDIO + ["-c:a", "pcm_s16le"],
    "mkv": VIDEO + AUDIO + H264 + ["-c:a", "aac", "-shortest"],
    "mpeg4.mkv": VIDEO + AUDIO + ["-c:v", "mpeg4", "-q:v", "5", "-c:a", "libmp3lame", "-shortest"],
}
MAKE_TIMEOUT_S = 60
MAX_DELAY_MS = 30000


def kind_of(name):
    stem, dot, ext = name.rpartition(".")
    if not dot or not stem:
        return None
    ext = ext.lower()
    if ext == "mkv" and stem.endswith("-mpeg4"):
        return "mpeg4.mkv"
    return ext if ext in KINDS else None


def register(app, state):
    # In the state folder (which goes with the service) but outside what a
    # reset empties: the samples never change, so they are made once.
    folder = Path(state.folder) / "media_samples"
    folder.mkdir(parents=True, exist_ok=True)
    lock = asyncio.Lock()

    async def made(kind):
        path = folder / f"sample.{kind}"
        async with lock:
            if path.exists():
                return path
            part = folder / f"part-{kind.replace('.', '-')}.{kind.rsplit('.', 1)[-1]}"
            try:
                proc = await asyncio.create_subprocess_exec(
                    "ffmpeg", "-v", "error", "-y", *KINDS[kind], str(part),
                    stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
                    stderr=asyncio.subprocess.PIPE)
            except OSError as e:
                log.warning("media: cannot run ffmpeg: %s", e)
                return None
            try:
                _, err = await asyncio.wait_for(proc.communicate(), MAKE_TIMEOUT_S)
            except asyncio.TimeoutError:
                proc.kill()
                await proc.wait()
                return None
            if proc.returncode != 0:
                log.warning("media: ffmpeg failed for %s: %s", kind, err.decode(errors="replace")[-400:])
                return None
            part.rename(path)
            return path

    async def media(request):
        try:
            delay_ms = max(0, min(MAX_DELAY_MS, int(request.query.get("delay_ms", "0"))))
        except ValueError:
            delay_ms = 0
        if delay_ms:
            await asyncio.sleep(delay_ms / 1000)
        kind = kind_of(request.match_info["name"])
        if kind is None:
            return web.Response(status=404, text="no such media", content_type="text/plain")
        path = await made(kind)
        if path is None:
            return web.Response(status=404, text="media unavailable", content_type="text/plain")
        return web.FileResponse(path)

    app.router.add_get("/__media/{name}", media)
