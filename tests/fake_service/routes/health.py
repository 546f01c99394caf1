"""Liveness answer, under the API base and at the root."""

from replies import data


def register(app, state):
    async def health(request):
        return data({"status": "ok"})

    app.router.add_get("/v2/health", health)
    app.router.add_get("/health", health)
