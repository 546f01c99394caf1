"""Settings routes: the user's recorder settings (stored whole, as posted),
the direct output-language route, the notification toggles and the profile.

GET /v2/settings/recorder answers {"data": <object>} (the seed's object
until a POST replaces it); POST stores the body whole and answers
{"success": true, "data": body}. GET/POST /v2/settings/output-language read
and write "otherSettings"."outputLanguage" of that object, answering
{"success": true, "data": {"outputLanguage": code or null}}. GET/POST
/v2/settings/notifications hold {"pushNotificationsEnabled": bool}. PUT
/v2/account/profile takes {"name"} or {"picture", "pictureMime"}.

POST /__control/settings {"recorder": {...} | null, "push": bool,
"direct_output_language": false, "delay_ms": {"GET /v2/settings/output-language": 6000}}
arranges one test: a null recorder object answers 404, a disabled direct
route answers 404, and a delay holds that route's answer back."""

import asyncio
import copy

from aiohttp import web

from replies import BadRequest, data, error, json_body

DEFAULT_RECORDER = {
    "audioSettings": {"browserAudio": False, "microphoneAudio": True, "systemAudio": True},
    "videoSettings": {"webCam": False, "screen": True},
    "recordingControlSettings": {"startRecordingAuto": False, "autoDownload": True,
                                 "defaultRecordingFormat": "mkv", "maxRecordingTimeMins": 10},
    "uiSettings": {"folderListExpanded": True},
    "otherSettings": {"defaultTranscriptionLanguage": None, "outputLanguage": "en", "emailAlerts": True},
}
MAX_DELAY_MS = 60000


def _reset(state):
    state.settings_recorder = {}  # user id -> object, or None for "not found"
    state.settings_push = {}  # user id -> bool
    state.settings_profile = {}  # user id -> {"name"?, "picture"?, "pictureMime"?}
    state.settings_direct_output = True
    state.settings_delays = {}  # "METHOD path" -> ms


def register(app, state):
    state.add_reset_hook(_reset)
    for name in ("settings_recorder", "settings_push", "settings_profile"):
        state.keep(name)

    def signed_in(request):
        user = state.user_for_request(request)
        if user is None:
            raise web.HTTPUnauthorized(text='{"message": "Unauthorized"}', content_type="application/json")
        return user

    async def held_back(request):
        delay = state.settings_delays.get(f"{request.method} {request.path}", 0)
        if delay:
            await asyncio.sleep(min(delay, MAX_DELAY_MS) / 1000)

    def recorder_of(user):
        if user["id"] not in state.settings_recorder:
            state.settings_recorder[user["id"]] = copy.deepcopy(DEFAULT_RECORDER)
        return state.settings_recorder[user["id"]]

    async def get_recorder(request):
        user = signed_in(request)
        await held_back(request)
        stored = recorder_of(user)
        if stored is None:
            return error(404, "No recorder settings")
        return data(stored)

    async def post_recorder(request):
        user = signed_in(request)
        body = await json_body(request)
        await held_back(request)
        state.settings_recorder[user["id"]] = body
        return web.json_response({"success": True, "data": body})

    async def get_output_language(request):
        user = signed_in(request)
        await held_back(request)
        if not state.settings_direct_output:
            return error(404, "Not found")
        stored = recorder_of(user) or {}
        code = (stored.get("otherSettings") or {}).get("outputLanguage")
        return web.json_response({"success": True, "data": {"outputLanguage": code}})

    async def post_output_language(request):
        user = signed_in(request)
        body = await json_body(request)
        await held_back(request)
        if not state.settings_direct_output:
            return error(404, "Not found")
        code = body.get("outputLanguage")
        if not isinstance(code, str) or not code:
            raise BadRequest("outputLanguage must be a non-empty text")
        stored = recorder_of(user)
        if stored is None:
            stored = state.settings_recorder[user["id"]] = {}
        stored.setdefault("otherSettings", {})["outputLanguage"] = code
        return web.json_response({"success": True, "data": {"outputLanguage": code}})

    async def get_notifications(request):
        user = signed_in(request)
        await held_back(request)
        return web.json_response({"success": True,
                                  "data": {"pushNotificationsEnabled": state.settings_push.get(user["id"], True)}})

    async def post_notifications(request):
        user = signed_in(request)
        body = await json_body(request)
        await held_back(request)
        value = body.get("pushNotificationsEnabled")
        if not isinstance(value, bool):
            raise BadRequest("pushNotificationsEnabled must be a bool")
        state.settings_push[user["id"]] = value
        return web.json_response({"success": True, "data": {"pushNotificationsEnabled": value}})

    async def put_profile(request):
        user = signed_in(request)
        body = await json_body(request)
        await held_back(request)
        change = {}
        if "name" in body:
            if not isinstance(body["name"], str):
                raise BadRequest("name must be text")
            change["name"] = body["name"]
        if "picture" in body:
            if not isinstance(body["picture"], str) or not isinstance(body.get("pictureMime"), str):
                raise BadRequest("picture and pictureMime must be text")
            change["picture"] = body["picture"]
            change["pictureMime"] = body["pictureMime"]
        if not change:
            raise BadRequest("nothing to change")
        state.settings_profile.setdefault(user["id"], {}).update(change)
        return web.json_response({"success": True, "data": state.settings_profile[user["id"]]})

    async def arrange(request):
        body = await json_body(request)
        user_id = body.get("userId", "usr_7f3a2c91")
        if "recorder" in body:
            state.settings_recorder[user_id] = body["recorder"]
        if "push" in body:
            state.settings_push[user_id] = bool(body["push"])
        if "direct_output_language" in body:
            state.settings_direct_output = bool(body["direct_output_language"])
        if "delay_ms" in body:
            state.settings_delays = {k: int(v) for k, v in body["delay_ms"].items()}
        return web.json_response({"ok": True})

    app.router.add_get("/v2/settings/recorder", get_recorder)
    app.router.add_post("/v2/settings/recorder", post_recorder)
    app.router.add_get("/v2/settings/output-language", get_output_language)
    app.router.add_post("/v2/settings/output-language", post_output_language)
    app.router.add_get("/v2/settings/notifications", get_notifications)
    app.router.add_post("/v2/settings/notifications", post_notifications)
    app.router.add_put("/v2/account/profile", put_profile)
    app.router.add_post("/__control/settings", arrange)
