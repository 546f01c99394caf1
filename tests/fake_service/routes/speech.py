"""Speech to text: the streaming transcription socket of the dictation panel.

GET /v2/proxy/fireworks/sasr?response_format=verbose_json&language=<code> is a
WebSocket without credentials. The client sends byte frames of 16-bit mono
PCM at 16000 Hz; the proxy answers each one with a text frame holding the
whole transcript so far, {"text": "...", "segments": [{"text": "..."}]}: one
scripted word per 250 ms (8000 bytes) of audio received.

A test scripts the next connections with POST /__control/speech/script:
  {"words": ["Hello", "world"],   the words, in order (default WORDS),
   "connect_delay_ms": 0,         before the handshake is answered,
   "error_after_bytes": n,        then {"error": "..."} instead of a transcript,
   "error": "quota exceeded",     its value,
   "drop_after_bytes": n,         then the connection is cut without a close frame,
   "close_after_bytes": n,        then a normal close frame,
   "answer_delay_ms": 0,          before each answer,
   "binary": false,               answers as byte frames of UTF-8,
   "lag_ms": 0,                   each answer this much after its audio, reading on meanwhile,
   "raw": ["<html>..."],          text frames sent as they stand at the first audio,
   "silent": false,               no transcript is ever sent (raw frames still are),
   "times": 1}                    how many connections it serves (absent: until reset)
GET /__control/speech/sessions lists the connections: query, headers, bytes
received and every frame with its size and arrival time (seconds, monotonic)."""

import asyncio
import json
import time

from aiohttp import WSMsgType, web

from replies import error, json_body

WORDS = ["Hello", "from", "the", "streaming", "fake", "service", "with", "many", "more", "words",
         "than", "a", "short", "test", "will", "ever", "need", "to", "say", "aloud"]
BYTES_PER_WORD = 8000  # 250 ms of 16 kHz 16-bit mono
MAX_SESSION_BYTES = 64 * 1024 * 1024


def register(app, state):
    def clear(s):
        s.speech_scripts = []
        s.speech_sessions = []

    clear(state)
    state.add_reset_hook(clear)

    async def script(request):
        body = await json_body(request)
        if not isinstance(body, dict):
            return error(400, "script must be a JSON object")
        state.speech_scripts.append(dict(body))
        return web.json_response({"ok": True})

    def take_script():
        if not state.speech_scripts:
            return {}
        current = state.speech_scripts[0]
        if "times" in current:
            current["times"] -= 1
            if current["times"] <= 0:
                state.speech_scripts.pop(0)
        return current

    async def sessions(request):
        return web.json_response({"sessions": state.speech_sessions})

    async def transcribe(request):
        plan = take_script()
        session = {"query": dict(request.query), "headers": dict(request.headers), "bytes": 0,
                   "frames": [], "answers": [], "opened_at": time.monotonic(), "closed_at": None}
        state.speech_sessions.append(session)
        if plan.get("connect_delay_ms"):
            await asyncio.sleep(plan["connect_delay_ms"] / 1000)
        ws = web.WebSocketResponse(max_msg_size=1024 * 1024)
        await ws.prepare(request)
        words = plan.get("words", WORDS)

        async def answer(payload):
            if plan.get("answer_delay_ms"):
                await asyncio.sleep(plan["answer_delay_ms"] / 1000)
            text = json.dumps(payload)
            session["answers"].append({"text": text, "at": time.monotonic()})
            if plan.get("binary"):
                await ws.send_bytes(text.encode("utf-8"))
            else:
                await ws.send_str(text)

        async def lagged(payload):
            await asyncio.sleep(plan["lag_ms"] / 1000)
            if not ws.closed:
                await answer(payload)

        lagging = []

        def past(key):
            return key in plan and session["bytes"] >= plan[key]

        try:
            async for message in ws:
                if message.type != WSMsgType.BINARY:
                    continue
                session["bytes"] += len(message.data)
                session["frames"].append({"size": len(message.data), "at": time.monotonic()})
                if session["bytes"] > MAX_SESSION_BYTES:
                    await ws.close(code=1009, message=b"too much audio")
                    break
                if past("drop_after_bytes"):
                    request.transport.abort()
                    break
                if past("close_after_bytes"):
                    await ws.close()
                    break
                if past("error_after_bytes"):
                    await answer({"error": plan.get("error", "transcription failed")})
                    continue
                if plan.get("raw") and len(session["frames"]) == 1:
                    for frame in plan["raw"]:
                        session["answers"].append({"text": frame, "at": time.monotonic()})
                        await ws.send_str(frame)
                if plan.get("silent"):
                    continue
                said = " ".join(words[:min(len(words), session["bytes"] // BYTES_PER_WORD)])
                payload = {"text": said, "segments": [{"text": said}] if said else []}
                if plan.get("lag_ms"):
                    lagging.append(asyncio.ensure_future(lagged(payload)))
                else:
                    await answer(payload)
        finally:
            for task in lagging:
                task.cancel()
            session["closed_at"] = time.monotonic()
        return ws

    app.router.add_post("/__control/speech/script", script)
    app.router.add_get("/__control/speech/sessions", sessions)
    app.router.add_get("/v2/proxy/fireworks/sasr", transcribe)
