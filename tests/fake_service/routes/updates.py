"""The software-update feed: an appcast of published releases and their
package files. Tests publish a release (its feed entry and the package bytes,
signed by the test itself) with POST /__control/updates; a reset publishes
nothing again."""

import base64

from aiohttp import web


def register(app, state):
    def clear(s):
        s.update_items = []
        s.update_files = {}

    clear(state)
    state.add_reset_hook(clear)

    async def publish(request):
        body = await request.json()
        state.update_items = body.get("items", [])
        state.update_files = {name: base64.b64decode(data) for name, data in body.get("files", {}).items()}
        return web.json_response({"ok": True})

    async def appcast(request):
        return web.json_response({"items": state.update_items})

    async def package(request):
        data = state.update_files.get(request.match_info["name"])
        if data is None:
            return web.json_response({"message": "no such package"}, status=404)
        return web.Response(body=data, content_type="application/octet-stream")

    app.router.add_post("/__control/updates", publish)
    app.router.add_get("/updates/appcast.json", appcast)
    app.router.add_get("/updates/files/{name}", package)
