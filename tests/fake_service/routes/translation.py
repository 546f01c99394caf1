"""Transcript translation: POST /v2/files/{fileId}/translate answers the
segments with each text marked by the language ("[es] Hello"), top level
{"segments", "cached"} as the service does; the same file, language and
texts again answer "cached": true. POST
/v2/files/{fileId}/actions/setTranslationLanguage {"language": code or null}
keeps the choice per file; GET /__control/translation/{fileId} shows it.
A 201 or an answer without "segments" is scripted with a fault."""

import numbers

from aiohttp import web

from replies import BadRequest, error, json_body

MAX_SEGMENTS = 20000


def _checked_segments(body):
    segments = body.get("segments")
    if not isinstance(segments, list) or len(segments) > MAX_SEGMENTS:
        raise BadRequest("segments must be a list")
    for s in segments:
        if not isinstance(s, dict):
            raise BadRequest("a segment must be an object")
        if not isinstance(s.get("id"), int) or isinstance(s.get("id"), bool):
            raise BadRequest("segment id must be an integer")
        if not isinstance(s.get("text"), str):
            raise BadRequest("segment text must be a text")
        for key in ("start", "end"):
            if not isinstance(s.get(key), numbers.Real) or isinstance(s.get(key), bool):
                raise BadRequest(f"segment {key} must be a number of seconds")
        if "speaker" not in s or not (s["speaker"] is None or isinstance(s["speaker"], str)):
            raise BadRequest("segment speaker must be a text or null")
    return segments


def register(app, state):
    def clear(s):
        s.translations = {"done": [], "languages": {}}

    clear(state)
    state.add_reset_hook(clear)

    def file_of(request):
        user = state.user_for_request(request)
        if user is None:
            return None, error(401, "Unauthorized")
        file_id = request.match_info["fileId"]
        if not any(f.get("id") == file_id for f in state.files):
            return None, error(404, f"File not found: {file_id}")
        return file_id, None

    async def translate(request):
        file_id, refused = file_of(request)
        if refused is not None:
            return refused
        body = await json_body(request)
        lang = body.get("lang")
        if not isinstance(lang, str) or not lang:
            raise BadRequest("lang must be a non-empty text")
        segments = _checked_segments(body)
        fingerprint = [file_id, lang, [s["text"] for s in segments]]
        cached = fingerprint in state.translations["done"]
        if not cached:
            state.translations["done"].append(fingerprint)
        translated = [dict(s, text=f"[{lang}] {s['text']}") for s in segments]
        return web.json_response({"segments": translated, "cached": cached})

    async def set_language(request):
        file_id, refused = file_of(request)
        if refused is not None:
            return refused
        body = await json_body(request)
        language = body.get("language", "missing")
        if not (language is None or isinstance(language, str)):
            raise BadRequest("language must be a text or null")
        state.translations["languages"][file_id] = language
        return web.json_response({"success": True})

    async def control_language(request):
        file_id = request.match_info["fileId"]
        languages = state.translations["languages"]
        return web.json_response({"known": file_id in languages, "language": languages.get(file_id)})

    app.router.add_post("/v2/files/{fileId}/translate", translate)
    app.router.add_post("/v2/files/{fileId}/actions/setTranslationLanguage", set_language)
    app.router.add_get("/__control/translation/{fileId}", control_language)
