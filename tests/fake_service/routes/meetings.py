"""Meeting routes: the user's focus events (upcoming events with a meeting
link, and the calendar connections) and the meeting bot's join request.

Every user sees the same focus answer; a test replaces the whole JSON body
with PUT /__control/meetings/focus (status and failures come from scripted
faults). Join requests are kept for GET /__control/meetings/joins."""

import copy

from aiohttp import web

from replies import json_body

DEFAULT_FOCUS = {
    "data": {
        "askToConnectCalendar": False,
        "isGoogleCalendarConnected": True,
        "isMicrosoftCalendarConnected": False,
        "isZoomMeetingsConnected": False,
        "events": [],
    }
}


def _failure(status, message):
    return web.json_response({"success": False, "error": message}, status=status)


def register(app, state):
    def clear(state):
        state.meeting_focus = copy.deepcopy(DEFAULT_FOCUS)
        state.meeting_joins = []

    state.add_reset_hook(clear)

    async def focus(request):
        if state.user_for_request(request) is None:
            return _failure(401, "Unauthorized")
        if not request.query.get("timeZone"):
            return _failure(400, "timeZone is required")
        return web.json_response(state.meeting_focus)

    async def join(request):
        user = state.user_for_request(request)
        if user is None:
            return _failure(401, "Unauthorized")
        body = await json_body(request)
        link, zone = body.get("webLink"), body.get("timeZone")
        if not isinstance(link, str) or not link or not isinstance(zone, str) or not zone:
            return _failure(400, "webLink and timeZone are required")
        state.meeting_joins.append({"userId": user["id"], "webLink": link, "timeZone": zone})
        return web.json_response({"success": True, "data": {"status": "joining", "webLink": link}})

    async def set_focus(request):
        state.meeting_focus = await json_body(request, expect=None)
        return web.json_response({"ok": True})

    async def list_joins(request):
        return web.json_response({"joins": state.meeting_joins})

    app.router.add_get("/v2/meeting/me/events/focus", focus)
    app.router.add_post("/v2/meeting/me/bot/join", join)
    app.router.add_put("/__control/meetings/focus", set_focus)
    app.router.add_get("/__control/meetings/joins", list_joins)
