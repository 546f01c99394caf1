"""Pictures for the image cache and the network image views: every name under
/__images/ is a small PNG of its own colour. Faults apply as on any route."""

import hashlib
import struct
import zlib

from aiohttp import web

MAX_SIDE = 512


def png(width, height, rgb):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def side(request, key, default):
    try:
        value = int(request.query.get(key, default))
    except ValueError:
        return default
    return max(1, min(MAX_SIDE, value))


def register(app, state):
    async def image(request):
        name = request.match_info["name"]
        if not name.endswith(".png"):
            return web.Response(status=404, text="no such picture", content_type="text/plain")
        rgb = hashlib.md5(name.encode()).digest()[:3]
        body = png(side(request, "w", 8), side(request, "h", 8), rgb)
        return web.Response(body=body, content_type="image/png")

    async def cdn_picture(request):
        # Fixture media on the local CDN: pictures are PNGs whatever their
        # extension says; anything else is not there.
        path = request.match_info["path"]
        if not path.endswith((".png", ".jpg", ".jpeg")):
            return web.Response(status=404, text="no such file", content_type="text/plain")
        rgb = hashlib.md5(path.encode()).digest()[:3]
        return web.Response(body=png(64, 64, rgb), content_type="image/png")

    app.router.add_get("/__images/{name}", image)
    app.router.add_get("/__cdn/{path:.+}", cdn_picture)
