"""Clone-share imports and plain downloads.

POST /v2/clone-share/<token> (bearer token required): 201 with the first
library file the user can see as the copy: {"data": {"newFilesCount": 1,
"existingFilesCount": 0, "resource": {"id", "name", "type": "file"}}}; the
same token again gives newFilesCount 0 and existingFilesCount 1 (already
imported). Other answers (400, 403, 404, 500, text bodies, no answer) are
scripted as faults on the path.

GET /__download/<name>?size=N: N bytes (at most 2 GiB, default 64 KiB) of a
repeating pattern, as application/octet-stream. "chunked=1" sends them
without Content-Length; "chunk_ms=M" (at most 1000) waits M ms between
64 KiB pieces: the slow variant a test cancels in the middle."""

import asyncio

from aiohttp import web

from replies import data, error

MAX_SIZE = 2 << 30
PIECE = 64 * 1024
PATTERN = bytes(range(256)) * (PIECE // 256)


def _int(query, name, default, high):
    try:
        value = int(query.get(name, default))
    except ValueError:
        return None
    return value if 0 <= value <= high else None


def register(app, state):
    def reset(st):
        st.clone_share_tokens = set()

    state.add_reset_hook(reset)

    async def clone_share(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        teams = {t.get("id") for t in state.teams if user["id"] in t.get("memberIds", [])}
        record = next((f for f in state.files if f.get("teamId") in teams), None)
        if record is None:
            return error(404, "Shared file not found")
        key = (user["id"], request.match_info["token"])
        again = key in state.clone_share_tokens
        state.clone_share_tokens.add(key)
        return data({"newFilesCount": 0 if again else 1, "existingFilesCount": 1 if again else 0,
                     "resource": {"id": record["id"], "name": record.get("name"), "type": "file"}}, status=201)

    async def download(request):
        size = _int(request.query, "size", PIECE, MAX_SIZE)
        pause_ms = _int(request.query, "chunk_ms", 0, 1000)
        if size is None or pause_ms is None:
            return web.Response(status=400, text="bad size or chunk_ms", content_type="text/plain")
        chunked = request.query.get("chunked") == "1"
        headers = {"Content-Type": "application/octet-stream"}
        if not chunked:
            headers["Content-Length"] = str(size)
        response = web.StreamResponse(headers=headers)
        if chunked:
            response.enable_chunked_encoding()
        await response.prepare(request)
        sent = 0
        while sent < size:
            piece = PATTERN[:min(PIECE, size - sent)]
            await response.write(piece)
            sent += len(piece)
            if pause_ms and sent < size:
                await asyncio.sleep(pause_ms / 1000)
        await response.write_eof()
        return response

    app.router.add_post("/v2/clone-share/{token}", clone_share)
    app.router.add_get("/__download/{name}", download)
