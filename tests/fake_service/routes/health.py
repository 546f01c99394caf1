"""Liveness answers: under the API base, at the root, and the app's health
check under /v1 (the API base with "/v2" made "/v1")."""

from replies import data


def register(app, state):
    async def health(request):
        return data({"status": "ok"})

    app.router.add_get("/v2/health", health)
    app.router.add_get("/health", health)
    app.router.add_get("/v1/misc/healthcheck", health)
