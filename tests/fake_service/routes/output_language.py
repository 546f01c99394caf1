"""The user's output language and recorder settings, per user:
GET/POST /v2/settings/output-language ({"success", "data": {"outputLanguage"}})
and GET/POST /v2/settings/recorder (the whole settings object). Modules
register in name order, so once a settings module serves these routes this
one stands back; a route registered before it is left alone too."""

import importlib.util

from aiohttp import web

from replies import BadRequest, error, json_body

MAX_SETTINGS_BYTES = 64 * 1024


def _default_recorder():
    return {"otherSettings": {"outputLanguage": "en"}}


def register(app, state):
    if importlib.util.find_spec(f"{__package__}.settings") is not None:
        return  # the settings module owns the settings routes

    def clear(s):
        s.user_recorder_settings = {}  # user id -> recorder settings object

    clear(state)
    state.add_reset_hook(clear)

    def settings_of(request):
        user = state.user_for_request(request)
        if user is None:
            return None
        return state.user_recorder_settings.setdefault(user["id"], _default_recorder())

    async def get_output_language(request):
        settings = settings_of(request)
        if settings is None:
            return error(401, "Unauthorized")
        language = settings.get("otherSettings", {}).get("outputLanguage")
        return web.json_response({"success": True, "data": {"outputLanguage": language}})

    async def set_output_language(request):
        settings = settings_of(request)
        if settings is None:
            return error(401, "Unauthorized")
        body = await json_body(request)
        language = body.get("outputLanguage")
        if not isinstance(language, str) or not language or len(language) > 16:
            raise BadRequest("outputLanguage must be a short non-empty text")
        settings.setdefault("otherSettings", {})["outputLanguage"] = language
        return web.json_response({"success": True, "data": {"outputLanguage": language}})

    async def get_recorder(request):
        settings = settings_of(request)
        if settings is None:
            return error(401, "Unauthorized")
        return web.json_response({"data": settings})

    async def set_recorder(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        if request.content_length is not None and request.content_length > MAX_SETTINGS_BYTES:
            raise BadRequest("settings too large")
        body = await json_body(request)
        state.user_recorder_settings[user["id"]] = body
        return web.json_response({"data": body})

    taken = {(r.method, r.resource.canonical) for r in app.router.routes() if r.resource is not None}
    for method, path, handler in (
        ("GET", "/v2/settings/output-language", get_output_language),
        ("POST", "/v2/settings/output-language", set_output_language),
        ("GET", "/v2/settings/recorder", get_recorder),
        ("POST", "/v2/settings/recorder", set_recorder),
    ):
        if (method, path) not in taken:
            app.router.add_route(method, path, handler)
