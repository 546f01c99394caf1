"""The remote configuration document the app fetches at start-up: the copy
that ships among the app's assets, at the object key the build uses and at
the short path the run command and the tests point REMOTE_CONFIG_URL at."""

from pathlib import Path

from aiohttp import web

DOCUMENT = Path(__file__).resolve().parents[3] / "app" / "assets" / "remote-config" / "default.json"


def register(app, state):
    async def document(request):
        return web.Response(body=DOCUMENT.read_bytes(), content_type="application/json")

    app.router.add_get("/remote-config/default.json", document)
    app.router.add_get("/remote-config.json", document)
