"""Dictation: the two clean-up routes (a recording or a transcript in, the
cleaned text out, as a plain body or event-stream "data:" lines), the saved
dictations of a user and their edits.

A test scripts the next clean-up answers with POST /__control/dictations/answer:
  {"route": "process-audio" | "process-text",
   "text": "..."                  plain body, or
   "fragments": ["Hel", "lo"]     data lines (choices[0].delta.content), then "data: [DONE]", or
   "body": "..."                  these bytes as they are,
   "status": 200, "delay_ms": 0,  before the first byte,
   "split_at": [5, 17],           byte offsets where the body is cut into separate writes,
   "chunk_delay_ms": 10,          between those writes,
   "drop_after": n,               the connection closes right after write n, no end of body,
   "silent": true,                headers never sent, the request never answered,
   "times": 1}                    how many requests it serves (absent: until reset)
The route "save" (POST /v2/dictations) takes {"text": "..."}: the text the
service stores and answers instead of the one sent (its own processing).
Without a script the answer is two data-line fragments of DEFAULT_TEXT. The
recordings received are kept in order: GET /__control/dictations/audio/<n>
gives one's bytes, GET /__control/dictations/audio its sizes and checksums."""

import asyncio
import hashlib
import json
import time
import uuid

from aiohttp import web

from replies import data, error, json_body

DEFAULT_TEXT = "Hello from the fake service."
MAX_AUDIO_BYTES = 64 * 1024 * 1024


def _iso_now():
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())


def _data_lines(fragments):
    lines = [
        "data: " + json.dumps({"choices": [{"delta": {"content": f}}]})
        for f in fragments
    ]
    lines.append("data: [DONE]")
    return "\n".join(lines) + "\n"


def register(app, state):
    def clear(s):
        s.dictation_scripts = {"process-audio": [], "process-text": [], "save": []}
        s.dictation_audio = []
        s.dictations = []

    clear(state)
    state.add_reset_hook(clear)

    async def script_answer(request):
        body = await json_body(request)
        route = body.get("route", "process-audio")
        if route not in state.dictation_scripts:
            return error(400, "unknown route")
        state.dictation_scripts[route].append(dict(body))
        return web.json_response({"ok": True})

    def take_script(route):
        queue = state.dictation_scripts[route]
        if not queue:
            return {}
        script = queue[0]
        if "times" in script:
            script["times"] -= 1
            if script["times"] <= 0:
                queue.pop(0)
        return script

    async def answer_cleanup(request, route, script):
        if script.get("silent"):
            await asyncio.Event().wait()  # until the client gives up
        if script.get("delay_ms"):
            await asyncio.sleep(script["delay_ms"] / 1000)
        if "body" in script:
            payload = script["body"]
        elif "text" in script:
            payload = script["text"]
        else:
            payload = _data_lines(script.get("fragments", ["Hello from ", "the fake service."]))
        raw = payload.encode("utf-8")
        answer = web.StreamResponse(status=script.get("status", 200))
        answer.content_type = "text/plain" if "text" in script else "text/event-stream"
        answer.charset = "utf-8"
        await answer.prepare(request)
        cuts = [0] + sorted(o for o in script.get("split_at", []) if 0 < o < len(raw)) + [len(raw)]
        for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
            if i:
                await asyncio.sleep(script.get("chunk_delay_ms", 10) / 1000)
            await answer.write(raw[a:b])
            if script.get("drop_after") is not None and i + 1 >= script["drop_after"]:
                request.transport.close()
                return answer
        await answer.write_eof()
        return answer

    async def process_audio(request):
        script = take_script("process-audio")
        audio = await request.read()
        if len(audio) > MAX_AUDIO_BYTES:
            return error(413, "recording too large")
        state.dictation_audio.append(audio)
        return await answer_cleanup(request, "process-audio", script)

    async def process_text(request):
        script = take_script("process-text")
        await request.read()
        return await answer_cleanup(request, "process-text", script)

    async def audio_list(request):
        return web.json_response({"audio": [
            {"size": len(a), "sha256": hashlib.sha256(a).hexdigest()} for a in state.dictation_audio
        ]})

    async def audio_bytes(request):
        n = int(request.match_info["n"])
        if not 0 <= n < len(state.dictation_audio):
            return error(404, "no such recording")
        return web.Response(body=state.dictation_audio[n], content_type="audio/wav")

    async def save(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        body = await json_body(request)
        text = body.get("text")
        if not isinstance(text, str) or not text:
            return error(400, "text is required")
        script = take_script("save")
        if script and isinstance(script.get("text"), str):
            text = script["text"]
        now = _iso_now()
        item = {"id": "dict_" + uuid.uuid4().hex[:12], "title": body.get("title") or "", "text": text,
                "ownerId": user["id"], "createdAt": now, "updatedAt": now}
        state.dictations.insert(0, item)
        return data({"id": item["id"], "text": item["text"]}, status=201)

    async def history(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        owner = request.match_info["owner"]
        items = [d for d in state.dictations if d["ownerId"] == owner]
        limit = 20
        pages = (len(items) + limit - 1) // limit
        return web.json_response({"data": items[:limit],
                                  "pagination": {"total": len(items), "page": 1, "limit": limit, "pages": pages}})

    async def update(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        body = await json_body(request)
        for item in state.dictations:
            if item["id"] == request.match_info["id"] and item["ownerId"] == user["id"]:
                item["text"] = str(body.get("text", ""))
                item["updatedAt"] = _iso_now()
                return data(item)
        return error(404, "Dictation not found")

    app.router.add_post("/__control/dictations/answer", script_answer)
    app.router.add_get("/__control/dictations/audio", audio_list)
    app.router.add_get("/__control/dictations/audio/{n}", audio_bytes)
    app.router.add_post("/v2/dictations/process-audio", process_audio)
    app.router.add_post("/v2/dictations/process-text", process_text)
    app.router.add_post("/v2/dictations", save)
    app.router.add_get("/v2/dictations/owner/{owner}", history)
    app.router.add_put("/v2/dictations/{id}", update)
