"""Ask AI over many recordings: the answer streams, the stored sessions, and
the AI proxy of the public chat.

POST /v2/files/ask/toolcall-groq-stream/{teamId} (multi mode) and
POST /v2/files/ask/multi-file-stream/{teamId} (single mode) answer as
text/event-stream with an "x-session-id" header, unless a stream script is
queued for the exact path (POST /__control/streams, routes/ai.py). The
default answer exercises the reader: "data:" and "data: " lines, "\\r\\n", a
line cut across writes, an "event:" line, a comment, [DONE], tool calls of
search_content and list_recent_files with results, a files event (multi mode
without fileIds) and a last line without a line feed. Every 200 answer is
kept as a session of the user: a known "sessionId" in the body continues it.
A whole single-mode answer about one recording is also kept as that
recording's chat (its details answer's "chat": the conversation and the
answered session id; asked in another session, the chat starts anew), which
DELETE /v2/files/<fileId>/ask/<sessionId> of that session empties.

GET /v2/files/ask/toolcall-groq/sessions?page&limit lists them, newest first;
DELETE /v2/files/ask/toolcall-groq/session/{id} removes one.
PUT /__control/ask/sessions {"userId": optional, "sessions": [...]} replaces a
user's stored sessions as given (malformed ones included).

POST /ai is the AI proxy (GEMINI_PROXY_URL, as scripts/run.sh sets it): it refuses an
Authorization header with 400; POST /__control/gemini {"mode": "candidate" |
"no-candidate" | "no-part", "text": ...} shapes its next answers (a reset
gives "candidate")."""

import itertools
import json
from datetime import datetime, timezone

from aiohttp import web

from replies import BadRequest, data, error, json_body
from routes.session import DEMO_USER_ID

DEFAULT_ANSWER = "Here is what I found."
GEMINI_ANSWER = "The budget was approved [00:01:15]."
MAX_LIMIT = 100


def _iso(moment):
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def _sse(obj, prefix="data: ", end="\n"):
    return (prefix + json.dumps(obj) + end).encode("utf-8")


def found_ids(fields, own_ids):
    """The three recordings the default answer's tools name. Asked about chosen
    recordings, the first chosen one and two unknown ids; asked about all of a
    user's recordings, the user's newest ones (unknown ids where there are fewer)."""
    demo = ["file_demo_0001", "file_demo_0002", "file_demo_0003"]
    if fields.get("fileIds"):
        return [fields["fileIds"][0]] + demo[1:]
    own = list(own_ids)[:3]
    return own + demo[len(own):]


def default_stream(fields, single, own_ids=()):
    """The default answer as the pieces written, with the text it carries.
    own_ids: the asking user's recordings in the team asked, newest first."""
    first_id, second_id, third_id = found_ids(fields, own_ids)
    pieces = [
        b": keep-alive comment\n",
        b"event: message\n",
        _sse({"type": "tool_call", "toolName": "search_content", "toolId": "t1", "args": {"query": "budget"},
              "status": "started"}),
        _sse({"type": "tool_call", "toolName": "search_content", "toolId": "t1", "status": "completed",
              "result": {"data": {"results": [{"file_id": first_id}, {"file_id": first_id}, {"file_id": second_id}]}}},
             end="\r\n"),
        _sse({"type": "tool_call", "toolName": "list_recent_files", "toolId": "t2", "args": {"limit": 5},
              "status": "completed", "result": {"data": {"files": [{"file_id": third_id}]}}}, prefix="data:"),
    ]
    if not single and not fields.get("fileIds"):
        pieces.append(_sse({"type": "files", "fileIds": [first_id, second_id]}))
    chunk = _sse({"chunk": "Here is "})
    pieces += [chunk[:9], chunk[9:], _sse({"text": "what I"}, prefix="data:", end="\r\n"), b"\n",
               b"data: [DONE]\n", _sse({"chunk": " found."}, end="")]
    return pieces, DEFAULT_ANSWER


def text_of(pieces):
    """The answer text a stream script carries, as the app reads it."""
    text = ""
    for line in b"".join(pieces).decode("utf-8", "replace").split("\n"):
        if not line.startswith("data:"):
            continue
        try:
            obj = json.loads(line[5:].strip())
        except ValueError:
            continue
        if isinstance(obj, dict) and obj.get("type") not in ("tool_call", "files"):
            for key in ("chunk", "text", "content"):
                if isinstance(obj.get(key), str):
                    text += obj[key]
                    break
    return text


def register(app, state):
    serial = itertools.count(1)

    def reset(s):
        s.ask_sessions = {}  # user id -> [session]
        s.gemini_mode = {"mode": "candidate", "text": GEMINI_ANSWER}

    state.add_reset_hook(reset)
    state.keep("ask_sessions")

    def keep_session(user, team_id, fields, answer):
        now = _iso(datetime.now(timezone.utc))
        sessions = state.ask_sessions.setdefault(user["id"], [])
        wanted = fields.get("sessionId")
        session = next((s for s in sessions if isinstance(s, dict) and s.get("_id") == wanted), None)
        if session is None:
            session = {"_id": f"ask_session_{next(serial):04d}", "teamId": team_id, "fileIds": [],
                       "conversation": [], "createdAt": now, "updatedAt": now}
            sessions.append(session)
        for file_id in fields.get("fileIds") or []:
            if file_id not in session["fileIds"]:
                session["fileIds"].append(file_id)
        session["conversation"] += [{"role": "user", "content": fields["question"], "timestamp": now},
                                    {"role": "assistant", "content": answer, "timestamp": now}]
        session["updatedAt"] = now
        return session["_id"]

    def make_stream(single):
        async def stream(request):
            user = state.user_for_request(request)
            if user is None:
                return web.json_response({"message": "Unauthorized"}, status=401)
            try:
                fields = json.loads(await request.text())
            except json.JSONDecodeError:
                return error(400, "body is not valid JSON")
            if not isinstance(fields, dict) or not isinstance(fields.get("question"), str):
                return error(400, "question is required")
            if not isinstance(fields.get("fileIds", []), list):
                return error(400, "fileIds must be a list")
            team_id = request.match_info["teamId"]
            script = app["take_stream_script"](request.path)
            if script is None:
                own = sorted((f for f in state.files if f.get("ownerId") == user["id"] and f.get("teamId") == team_id),
                             key=lambda f: str(f.get("createdAt", "")), reverse=True)
                pieces, answer = default_stream(fields, single, [f["id"] for f in own if f.get("id")])
                script = {"pieces": pieces, "delay_ms": 5, "drop_after": None, "stall": False, "status": 200,
                          "body": None, "content_type": "text/event-stream; charset=utf-8", "headers": {}}
            else:
                answer = text_of(script["pieces"])
                if "content_type" not in script or script["content_type"].startswith("text/plain"):
                    script = {**script, "content_type": "text/event-stream; charset=utf-8"}
            if script["status"] == 200 and script["body"] is None:
                session_id = keep_session(user, team_id, fields, answer)
                script = {**script, "headers": {"x-session-id": session_id, **script["headers"]}}
                file_ids = fields.get("fileIds") or []
                # A recording's own chat (one recording) is kept with it, as
                # its details answer gives it back; only a whole answer counts.
                if single and len(file_ids) == 1 and not script.get("drop_after") and not script.get("stall"):
                    app["remember_recording_chat"](file_ids[0], fields.get("sessionId"), session_id,
                                                   fields["question"], answer)
            return await app["serve_stream_script"](request, script)
        return stream

    async def list_sessions(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        try:
            page = max(1, int(request.query.get("page", "1")))
            limit = min(MAX_LIMIT, max(1, int(request.query.get("limit", "20"))))
        except ValueError:
            return error(400, "page and limit must be numbers")
        sessions = list(reversed(state.ask_sessions.get(user["id"], [])))
        chosen = sessions[(page - 1) * limit:page * limit]
        return data({"sessions": chosen, "page": page, "limit": limit, "total": len(sessions)})

    async def delete_session(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        sessions = state.ask_sessions.get(user["id"], [])
        wanted = request.match_info["sessionId"]
        kept = [s for s in sessions if not (isinstance(s, dict) and s.get("_id") == wanted)]
        if len(kept) == len(sessions):
            return error(404, "Session not found")
        state.ask_sessions[user["id"]] = kept
        return data({"deleted": True})

    async def put_sessions(request):
        fields = await json_body(request)
        if not isinstance(fields.get("sessions"), list):
            raise BadRequest("sessions must be a list")
        state.ask_sessions[fields.get("userId", DEMO_USER_ID)] = fields["sessions"]
        return web.json_response({"ok": True})

    async def set_gemini(request):
        fields = await json_body(request)
        if fields.get("mode") not in ("candidate", "no-candidate", "no-part"):
            raise BadRequest("mode must be candidate, no-candidate or no-part")
        state.gemini_mode = {"mode": fields["mode"], "text": fields.get("text", GEMINI_ANSWER)}
        return web.json_response({"ok": True})

    async def gemini(request):
        if "Authorization" in request.headers:
            return error(400, "the proxy takes no Authorization header")
        try:
            fields = json.loads(await request.text())
            prompt = fields["contents"][0]["parts"][0]["text"]
        except (ValueError, KeyError, IndexError, TypeError):
            return error(400, "contents[0].parts[0].text is required")
        if not isinstance(prompt, str) or not isinstance(fields.get("model"), str):
            return error(400, "model and prompt must be texts")
        mode = state.gemini_mode
        if mode["mode"] == "no-candidate":
            return web.json_response({"candidates": []})
        if mode["mode"] == "no-part":
            return web.json_response({"candidates": [{"content": {"parts": []}}]})
        return web.json_response({"candidates": [{"content": {"parts": [{"text": mode["text"]}], "role": "model"}}]})

    app.router.add_post("/v2/files/ask/toolcall-groq-stream/{teamId}", make_stream(False))
    app.router.add_post("/v2/files/ask/multi-file-stream/{teamId}", make_stream(True))
    app.router.add_get("/v2/files/ask/toolcall-groq/sessions", list_sessions)
    app.router.add_delete("/v2/files/ask/toolcall-groq/session/{sessionId}", delete_session)
    app.router.add_put("/__control/ask/sessions", put_sessions)
    app.router.add_post("/__control/gemini", set_gemini)
    app.router.add_post("/ai", gemini)
