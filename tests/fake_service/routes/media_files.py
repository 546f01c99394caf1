"""Recordings' media: GET /__media/<id>.<ext> (any query accepted) answers a
small file made on first use by the ffmpeg program from lavfi sources, with
Range support (aiohttp's FileResponse). The extension picks the kind:

  .mp4  2 s H.264/AAC          .m4a  2 s AAC        .mp3  2 s MP3
  .wav  2 s PCM                .mkv  2 s H.264/AAC (remuxed by the player)

A recording uploaded to this service (in parts or whole) is served instead,
so what a user recorded plays back: as the service's processing would give
it, its streams copied into a plain MP4 with its length in the header (an
upload in parts is fragmented and names no length, which a streaming player
then guesses from its first part). Made once per upload, with ffmpeg. A name whose stem ends in "-mpeg4" with .mkv is MPEG-4 Part 2 video with MP3
audio, which the player must encode again. A "delay_ms" query (at most
30000) holds the first byte back that long: the slow route of the spinner. Unknown extensions are 404, as is
everything when ffmpeg is missing. A scripted fault (POST /__control/faults
with "delay_ms") delays the first byte like on any route."""

import asyncio
import logging
import re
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


CONTENT_TYPES = {"mp4": "video/mp4", "m4a": "audio/mp4", "mp3": "audio/mpeg", "wav": "audio/wav",
                 "mkv": "video/x-matroska", "mpeg4.mkv": "video/x-matroska"}
# Only a plain id names a stored upload: nothing of the request reaches a path otherwise.
UPLOAD_ID = re.compile(r"[A-Za-z0-9_]{1,64}")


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
            return await run_ffmpeg(KINDS[kind], part, path)

    async def run_ffmpeg(args, part, path):
        """Runs ffmpeg to write `part`, then names it `path`; the path, or None."""
        try:
            proc = await asyncio.create_subprocess_exec(
                "ffmpeg", "-v", "error", "-y", *args, str(part),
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
            log.warning("media: ffmpeg failed for %s: %s", path.name, err.decode(errors="replace")[-400:])
            part.unlink(missing_ok=True)
            return None
        part.rename(path)
        return path

    async def uploaded(name):
        """A playable copy of a recording uploaded here, or None."""
        file_id = name.rpartition(".")[0]
        if not UPLOAD_ID.fullmatch(file_id):
            return None
        base = Path(state.folder)
        for stored in (base / "multipart" / f"{file_id}.assembled", base / "uploads" / file_id):
            if not stored.is_file():
                continue
            playable = stored.parent / f"{file_id}.playable"
            async with lock:
                if playable.is_file() and playable.stat().st_mtime >= stored.stat().st_mtime:
                    return playable
                made_copy = await run_ffmpeg(["-i", str(stored), "-map", "0", "-c", "copy", "-f", "mp4",
                                              "-movflags", "+faststart"],
                                             stored.parent / f"{file_id}.playable.part", playable)
            return made_copy or stored
        return None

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
        own = await uploaded(request.match_info["name"])
        if own is not None:
            return web.FileResponse(own, headers={"Content-Type": CONTENT_TYPES[kind]})
        path = await made(kind)
        if path is None:
            return web.Response(status=404, text="media unavailable", content_type="text/plain")
        return web.FileResponse(path)

    app.router.add_get("/__media/{name}", media)
