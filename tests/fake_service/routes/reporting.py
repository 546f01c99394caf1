"""Receivers of the app's error reports and analytics batches, so that tests
point the reporting settings here instead of at a public service.

- POST /api/<project>/events: one error report (the DSN
  "http://<key>@127.0.0.1:<port>/<project>" leads here); the key travels
  in "X-Report-Key". Answers {"id": <eventId>}.
- POST /analytics/batch: {"api_key", "batch": [...]} (ANALYTICS_HOST
  "http://127.0.0.1:<port>/analytics"). Answers {"status": 1}.

Both are kept in the request log like every other request."""

from aiohttp import web

from replies import BadRequest, error, json_body


def register(app, state):
    async def error_report(request):
        if not request.headers.get("X-Report-Key"):
            return error(401, "missing report key")
        body = await json_body(request)
        return web.json_response({"id": body.get("eventId")})

    async def analytics_batch(request):
        body = await json_body(request)
        if not isinstance(body.get("api_key"), str) or not isinstance(body.get("batch"), list):
            raise BadRequest("api_key and batch are required")
        return web.json_response({"status": 1})

    app.router.add_post("/api/{project}/events", error_report)
    app.router.add_post("/analytics/batch", analytics_batch)
