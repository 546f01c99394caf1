"""The AI completion route, streamed as plain text, and the stream scripts
that tests use to shape any streamed answer (this route's, and later event
streams): the bytes of each piece, a delay per piece, a break of the
connection after piece n, a stall, the status, headers and content type.

POST /__control/streams queues one script:
  {"path": "/v2/proxy/ai/completion",   # the route it serves (the default)
   "pieces": ["<base64>", ...],        # raw bytes: split characters, bad UTF-8
   "text": ["piece", ...],             # or UTF-8 texts, when pieces is absent
   "delay_ms": 0,                      # before each piece
   "drop_after": n,                    # close the connection after n pieces, no end of body
   "stall": false,                     # after the pieces, send nothing more (at most 600 s)
   "status": 200, "body": ...,         # a status and a whole body instead (JSON or text)
   "content_type": "text/plain; charset=utf-8",
   "times": 1}                         # requests it serves; 0: until cleared
The oldest script for a path serves its next request. GET lists the queue,
DELETE clears it; a reset clears it too."""

import asyncio
import base64
import json

from aiohttp import web

from replies import BadRequest, error, json_body

COMPLETION = "/v2/proxy/ai/completion"
MAX_STALL_S = 600
TITLE_ANSWER = "**Budget** Review"
DOCUMENT_PIECES = ["# Meeting Notes\n\n", "## Decisions\n\n", "- The team agreed on the budget [→](12).\n"]


def parse_script(fields):
    script = {
        "path": fields.get("path", COMPLETION),
        "delay_ms": int(fields.get("delay_ms", 0)),
        "drop_after": fields.get("drop_after"),
        "stall": bool(fields.get("stall", False)),
        "status": int(fields.get("status", 200)),
        "body": fields.get("body"),
        "content_type": fields.get("content_type", "text/plain; charset=utf-8"),
        "headers": fields.get("headers") or {},
        "times": int(fields.get("times", 1)),
        "served": 0,
    }
    if not isinstance(script["path"], str) or not script["path"].startswith("/"):
        raise BadRequest("path must be an absolute path")
    if "pieces" in fields:
        try:
            script["pieces"] = [base64.b64decode(p, validate=True) for p in fields["pieces"]]
        except (TypeError, ValueError) as e:
            raise BadRequest(f"pieces must be base64 texts: {e}") from None
    else:
        script["pieces"] = [str(t).encode("utf-8") for t in fields.get("text", [])]
    if script["drop_after"] is not None:
        script["drop_after"] = int(script["drop_after"])
    return script


def describe(script):
    out = {k: v for k, v in script.items() if k != "pieces"}
    out["pieces"] = [base64.b64encode(p).decode("ascii") for p in script["pieces"]]
    return out


def register(app, state):
    def clear(s):
        s.stream_scripts = []

    clear(state)
    state.add_reset_hook(clear)

    def take_script(path):
        for script in state.stream_scripts:
            if script["path"] == path:
                script["served"] += 1
                if script["times"] and script["served"] >= script["times"]:
                    state.stream_scripts.remove(script)
                return script
        return None

    async def add_stream(request):
        script = parse_script(await json_body(request))
        state.stream_scripts.append(script)
        return web.json_response({"queued": len(state.stream_scripts)})

    async def list_streams(request):
        return web.json_response({"streams": [describe(s) for s in state.stream_scripts]})

    async def clear_streams(request):
        state.stream_scripts.clear()
        return web.json_response({"ok": True})

    async def serve_script(request, script):
        """Answers one request as the script says; shared by every streamed route."""
        headers = dict(script["headers"])
        if script["body"] is not None or (script["status"] != 200 and not script["pieces"]):
            body = script["body"]
            if body is None:
                body = {"message": f"scripted stream {script['status']}"}
            if isinstance(body, str):
                return web.Response(status=script["status"], text=body, content_type="text/plain", headers=headers)
            return web.json_response(body, status=script["status"], headers=headers)
        response = web.StreamResponse(status=script["status"], headers=headers)
        response.content_type = script["content_type"].split(";")[0].strip()
        if "charset=" in script["content_type"]:
            response.charset = script["content_type"].split("charset=")[1].strip()
        response.enable_chunked_encoding()
        await response.prepare(request)
        for number, piece in enumerate(script["pieces"], start=1):
            if script["delay_ms"]:
                await asyncio.sleep(script["delay_ms"] / 1000)
            await response.write(piece)
            if script["drop_after"] is not None and number >= script["drop_after"]:
                # Right after the last piece, as a broken connection does: the
                # transport still sends what it holds, then the close.
                request.transport.close()
                return response
        if script["stall"]:
            await asyncio.sleep(MAX_STALL_S)
        await response.write_eof()
        return response

    app["serve_stream_script"] = serve_script
    app["take_stream_script"] = take_script

    async def completion(request):
        if state.user_for_request(request) is None:
            return error(401, "Unauthorized")
        try:
            fields = json.loads(await request.text())
        except json.JSONDecodeError:
            return error(400, "body is not valid JSON")
        if not isinstance(fields, dict) or not isinstance(fields.get("prompt"), str):
            return error(400, "prompt is required")
        script = take_script(COMPLETION)
        if script is not None:
            return await serve_script(request, script)
        if "feature" not in fields:
            return web.Response(text=TITLE_ANSWER, content_type="text/plain")
        return await serve_script(request, parse_script({"text": DOCUMENT_PIECES, "delay_ms": 20}))

    app.router.add_post("/__control/streams", add_stream)
    app.router.add_get("/__control/streams", list_streams)
    app.router.add_delete("/__control/streams", clear_streams)
    app.router.add_post(COMPLETION, completion)
