"""Library routes: file pages and the assistant search, shared-with-me,
folders, one file's details and its actions, and the public shared content.

The library is state.files / state.folders in their seed form (see
tests/fixtures/seed/demo_library.json), so `PUT /__control/state` arranges it
and a reset restores it; keys of a file record beyond the seed form are
passed through to the wire form as they are (e.g. "textData"). The details
answer and the shared-with-me list come from tests/fixtures/records/.

Folder ids of the app's system folders: "recents" (every file of the team),
"private" (the user's own), "favorites" (records with "favorite": true) and
"shared" (nothing here: the app lists it from /shared-with-me)."""

import copy
import json
import math
import secrets
from datetime import datetime, timezone
from pathlib import Path

from aiohttp import web

from replies import BadRequest, data, error, json_body

RECORDS_DIR = Path(__file__).resolve().parents[2] / "fixtures" / "records"
SYSTEM_FOLDERS = ("recents", "private", "favorites", "shared")
SEED_FILE_KEYS = {"id", "name", "teamId", "folderId", "ownerId", "createdAt", "updatedAt", "duration", "size",
                  "mimeType", "thumbnailUrl", "favorite"}
DEFAULT_LIMIT = 25


def _record_data(name):
    with open(RECORDS_DIR / f"{name}.json", encoding="utf-8") as f:
        return json.load(f)["data"]


DETAILS_TEMPLATE = {k: v for k, v in _record_data("file_details").items() if k != "file"}
# Names of the fixture's speakers; other speaker ids are named by their id until renamed.
FIXTURE_SPEAKERS = _record_data("file_details")["file"]["textData"]["speakers"]
SHARED_WITH_ME = _record_data("shared_with_me")


def _reset_library(state):
    state.library = {
        "shares": {},            # shareId -> file id
        "template_outputs": {},  # file id -> {outputKey: output}
        "ask_sessions": {},      # file id -> [session ids]
        "speakers": {},          # file id -> {speakerId: name}
        "details": {},           # file id -> {part: value}, over DETAILS_TEMPLATE
    }


def _new_id(prefix):
    return f"{prefix}_{secrets.token_hex(4)}"


def _now():
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


DETAIL_PARTS = ("transcript", "jobs", "postProcess", "chat")


def _output_order(key):
    """The order the service keeps template outputs in, as the app reads it:
    keys ending in "_<epoch ms>" oldest first, then the rest by key."""
    stamp = key.rsplit("_", 1)[-1] if "_" in key else ""
    if stamp.isdigit():
        return (0, int(stamp), key)
    return (1, 0, key)


def _text(body, key):
    value = body.get(key)
    if not isinstance(value, str) or not value.strip():
        raise BadRequest(f"{key} must be a non-empty string")
    return value


def wire_entity(record, kind, parent_id):
    """The keys files and folders share on the wire."""
    return {
        "_id": record["id"],
        "type": kind,
        "teamId": record.get("teamId"),
        "ownerId": record.get("ownerId"),
        "spaceId": None,
        "name": record.get("name", ""),
        "provider": "S3:team",
        "createdAt": record.get("createdAt"),
        "updatedAt": record.get("updatedAt"),
        "parentId": parent_id,
        "tags": None,
    }


MEDIA_EXTENSIONS = {"video/mp4": ".mp4", "audio/mp4": ".m4a", "audio/m4a": ".m4a", "audio/mpeg": ".mp3",
                    "audio/wav": ".wav", "audio/aac": ".aac", "video/x-matroska": ".mkv"}


def media_extension(record):
    """The media route's extension for the record's mimeType (routes/media_files.py)."""
    return MEDIA_EXTENSIONS.get(str(record.get("mimeType", "")).lower(), ".mp4")


def wire_file(state, record):
    file_id, team_id = record["id"], record.get("teamId")
    owner = state.account(record.get("ownerId")) or {}
    audio_only = str(record.get("mimeType", "")).startswith("audio/")
    out = wire_entity(record, "File", record.get("folderId"))
    out.update({
        "size": record.get("size", 0),
        "providerKey": f"recordings/{team_id}/{file_id}",
        "recorderEmail": owner.get("email", ""),
        "recorderName": owner.get("name", ""),
        "owner": {"name": owner.get("name", ""), "picture": ""},
        "description": "",
        "url": f"{state.base_url}/__media/{file_id}{media_extension(record)}",
        "thumbProviderKey": None,
        "thumbUrl": record.get("thumbnailUrl"),
        "duration": record.get("duration"),
        "recordingId": None,
        "streams": ["audio"] if audio_only else ["audio", "video"],
        "defaultProfile": "original",
        "alternativeFormats": None,
        "textData": None,
        "share": None,
    })
    out.update({k: v for k, v in record.items() if k not in SEED_FILE_KEYS})
    return out


def apply_speakers(details, stored):
    """Gives a details answer's file one speaker entry per speaker of its
    transcript, and the names stored by the speaker route on top."""
    segments = (details.get("transcript") or {}).get("compact_segments") or []
    ids = [s["speaker"] for s in segments if isinstance(s, dict) and isinstance(s.get("speaker"), str)]
    if not ids and not stored:
        return
    file = details["file"]
    text = copy.deepcopy(file.get("textData") or {})
    speakers = text.get("speakers") or {}
    for speaker_id in list(dict.fromkeys(ids)) + list(stored):
        default = FIXTURE_SPEAKERS.get(speaker_id, {"name": speaker_id, "picture": "", "email": "", "userId": ""})
        speakers.setdefault(speaker_id, copy.deepcopy(default))
    for speaker_id, name in stored.items():
        speakers[speaker_id]["name"] = name
    text["speakers"] = speakers
    file["textData"] = text


def wire_folder(record, children=()):
    out = wire_entity(record, "Folder", record.get("parentId"))
    out["children"] = list(children)
    return out


def folder_tree(folders, parent_id=None):
    level = sorted((f for f in folders if f.get("parentId") == parent_id), key=lambda f: f.get("createdAt") or "")
    return [wire_folder(f, folder_tree(folders, f["id"])) for f in level]


def newest_first(files):
    return sorted(files, key=lambda f: f.get("createdAt") or "", reverse=True)


def register(app, state):
    state.add_reset_hook(_reset_library)
    state.keep("library")
    r = app.router

    def refuse(kind, message):
        raise kind(text=json.dumps({"message": message}), content_type="application/json")

    def signed_in(request):
        user = state.user_for_request(request)
        if user is None:
            refuse(web.HTTPUnauthorized, "Unauthorized")
        return user

    def member_of(user, team_id):
        team = next((t for t in state.teams if t.get("id") == team_id), None)
        return team is not None and user["id"] in team.get("memberIds", [])

    def team_for(user, team_id):
        if not isinstance(team_id, str) or not team_id:
            raise BadRequest("teamId is required")
        if not member_of(user, team_id):
            refuse(web.HTTPForbidden, "Not a member of this team")
        return team_id

    def owned(collection, kind, record_id, user):
        """A record of one of the user's teams; another team's is as unknown as a missing one."""
        record = next((r for r in collection if r.get("id") == record_id), None)
        if record is None or not member_of(user, record.get("teamId")):
            refuse(web.HTTPNotFound, f"{kind} not found: {record_id}")
        return record

    def own_file(user, file_id):
        return owned(state.files, "File", file_id, user)

    def own_folder(user, folder_id):
        return owned(state.folders, "Folder", folder_id, user)

    def files_in(user, team_id, folder_id):
        files = [f for f in state.files if f.get("teamId") == team_id]
        if folder_id == "recents":
            return files
        if folder_id == "private":
            return [f for f in files if f.get("ownerId") == user["id"]]
        if folder_id == "favorites":
            return [f for f in files if f.get("favorite")]
        if folder_id == "shared":
            return []
        own_folder(user, folder_id)
        return [f for f in files if f.get("folderId") == folder_id]

    def positive_int(text, name, default):
        if text is None or text == "":
            return default
        try:
            value = int(text)
        except ValueError:
            raise BadRequest(f"{name} must be a whole number") from None
        if value < 1:
            raise BadRequest(f"{name} must be at least 1")
        return value

    # --- listings ---

    async def list_files(request):
        user = signed_in(request)
        q = request.query
        team_id = team_for(user, q.get("teamId"))
        folder_id = q.get("folderId") or "recents"
        page = positive_int(q.get("page"), "page", 1)
        limit = positive_int(q.get("limit"), "limit", DEFAULT_LIMIT)
        files = newest_first(files_in(user, team_id, folder_id))
        search = (q.get("searchQuery") or "").strip().lower()
        if search:
            files = [f for f in files if search in f.get("name", "").lower()]
        total = len(files)
        total_pages = math.ceil(total / limit)
        window = files[(page - 1) * limit:page * limit]
        return data({
            "fileSystem": [wire_file(state, f) for f in window],
            "pagination": {"currentPage": page, "totalPages": total_pages, "totalCount": total,
                           "hasNextPage": page < total_pages},
        })

    async def assistant_search(request):
        user = signed_in(request)
        team_id = team_for(user, request.match_info["teamId"])
        body = await json_body(request)
        query = body.get("query")
        if not isinstance(query, str):
            raise BadRequest("query must be a string")
        limit = body.get("limit", DEFAULT_LIMIT)
        if not isinstance(limit, int) or isinstance(limit, bool) or limit < 1:
            raise BadRequest("limit must be a positive number")
        folder_id = body.get("folderId", "recents")
        words = query.lower().split()
        matches = [f for f in newest_first(files_in(user, team_id, folder_id))
                   if all(w in f.get("name", "").lower() for w in words)]
        return data({"searchResults": [wire_file(state, f) for f in matches[:limit]]})

    async def shared_with_me(request):
        signed_in(request)
        return data(copy.deepcopy(SHARED_WITH_ME))

    # --- folders ---

    async def list_folders(request):
        user = signed_in(request)
        team_id = team_for(user, request.match_info["teamId"])
        return data({"folders": folder_tree([f for f in state.folders if f.get("teamId") == team_id])})

    async def create_folder(request):
        user = signed_in(request)
        team_id = team_for(user, request.match_info["teamId"])
        name = _text(await json_body(request), "name")
        record = {"id": _new_id("fld"), "name": name, "teamId": team_id, "ownerId": user["id"], "parentId": None,
                  "createdAt": _now(), "updatedAt": None}
        state.folders.append(record)
        return data(wire_folder(record))

    async def rename_folder(request):
        user = signed_in(request)
        record = own_folder(user, request.match_info["folderId"])
        inner = (await json_body(request)).get("data")
        if not isinstance(inner, dict):
            raise BadRequest("data must be an object")
        record["name"] = _text(inner, "newName")
        record["updatedAt"] = _now()
        return data(wire_folder(record))

    async def delete_folder(request):
        user = signed_in(request)
        record = own_folder(user, request.match_info["folderId"])
        doomed, frontier = {record["id"]}, [record["id"]]
        while frontier:
            parent = frontier.pop()
            for f in state.folders:
                if f.get("parentId") == parent and f["id"] not in doomed:
                    doomed.add(f["id"])
                    frontier.append(f["id"])
        state.folders[:] = [f for f in state.folders if f["id"] not in doomed]
        # The files stay in the library, outside any folder.
        for f in state.files:
            if f.get("folderId") in doomed:
                f["folderId"] = None
        return data({"deletedFolderIds": sorted(doomed)})

    # --- one file ---

    async def file_details(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        return data(details_of(record))

    def details_of(record):
        # One file's details answer: the seeded parts under the ones a test set.
        details = copy.deepcopy(DETAILS_TEMPLATE)
        for part, value in state.library["details"].get(record["id"], {}).items():
            if value is None:
                details.pop(part, None)
            else:
                details[part] = copy.deepcopy(value)
        details["file"] = wire_file(state, record)
        apply_speakers(details, state.library["speakers"].get(record["id"], {}))
        outputs = state.library["template_outputs"].get(record["id"], {})
        if outputs or isinstance(details.get("postProcess"), dict):
            post = details.setdefault("postProcess", {})
            merged = dict(post.get("userPromptResponses") or {})
            merged.update(copy.deepcopy(outputs))
            post["userPromptResponses"] = {k: merged[k] for k in sorted(merged, key=_output_order)}
        return details

    def held_outputs(record):
        # What the details answer holds: the seeded outputs under the saved ones.
        seeded = copy.deepcopy(DETAILS_TEMPLATE.get("postProcess") or {})
        part = state.library["details"].get(record["id"], {}).get("postProcess")
        if isinstance(part, dict):
            seeded = copy.deepcopy(part)
        merged = dict(seeded.get("userPromptResponses") or {})
        merged.update(state.library["template_outputs"].get(record["id"], {}))
        return merged

    async def set_details(request):
        # Control: this file's transcript, jobs, postProcess and chat; a part
        # given as null is left out of the answer, one not given stays as it is.
        body = await json_body(request)
        unknown = set(body) - set(DETAIL_PARTS)
        if unknown:
            raise BadRequest(f"unknown detail parts: {sorted(unknown)}")
        state.library["details"].setdefault(request.match_info["fileId"], {}).update(body)
        return web.json_response({"ok": True})

    async def rename_file(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        record["name"] = _text(await json_body(request), "name")
        record["updatedAt"] = _now()
        return data({"file": wire_file(state, record)})

    async def move_file(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        body = await json_body(request)
        team_id = team_for(user, body.get("toTeamId"))
        folder_id = _text(body, "toFolderId")
        if folder_id in SYSTEM_FOLDERS:
            folder_id = None
        elif own_folder(user, folder_id).get("teamId") != team_id:
            raise BadRequest("the folder belongs to another team")
        record["teamId"], record["folderId"] = team_id, folder_id
        return data({"file": wire_file(state, record)})

    async def delete_file(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        state.files.remove(record)
        return data({"deleted": record["id"]})

    async def share_file(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        shares = state.library["shares"]
        share_id = next((s for s, f in shares.items() if f == record["id"]), None) or _new_id("shr")
        shares[share_id] = record["id"]
        return data({"shareId": share_id})

    async def update_speaker(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        name = _text(await json_body(request), "name")
        speaker_id = request.match_info["speakerId"]
        state.library["speakers"].setdefault(record["id"], {})[speaker_id] = name
        return data({"speakerId": speaker_id, "name": name})

    async def thumbnail(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        stamp = request.match_info["timestamp"]
        body = await json_body(request)
        if not stamp.isdigit() or body.get("timestamp") != int(stamp):
            raise BadRequest("timestamp must be the same whole number in the path and the body")
        return data({"url": f"{state.base_url}/__thumbs/{record['id']}/{stamp}.jpg"})

    async def save_template_output(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        key = request.match_info["outputKey"]
        state.library["template_outputs"].setdefault(record["id"], {})[key] = await json_body(request)
        return data({"outputKey": key})

    async def edit_template_output(request):
        # An edited result: its text and title replaced, under the key it is held by.
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        key = request.match_info["outputKey"]
        held = held_outputs(record).get(key)
        if not isinstance(held, dict):
            return error(404, f"Template output not found: {key}")
        body = await json_body(request)
        if not isinstance(body.get("responseText"), str):
            raise BadRequest("responseText must be a string")
        edited = copy.deepcopy(held)
        edited["responseText"] = body["responseText"]
        if isinstance(body.get("promptTitle"), str):
            edited["promptTitle"] = body["promptTitle"]
        state.library["template_outputs"].setdefault(record["id"], {})[key] = edited
        return data({"outputKey": key})

    async def delete_template_output(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        outputs = state.library["template_outputs"].get(record["id"], {})
        # The service answers 200 either way and says in "success" whether anything went.
        existed = outputs.pop(request.match_info["outputKey"], None) is not None
        return web.json_response({"success": existed})

    def remember_chat(file_id, asked_session, session_id, question, answer):
        # The recording's chat as the details answer gives it back: a question
        # asked in the chat's own session continues it, any other starts anew.
        details = state.library["details"].setdefault(file_id, {})
        if "chat" in details and not isinstance(details["chat"], dict):
            return  # a test left the chat out on purpose
        chat = copy.deepcopy(details.get("chat") or DETAILS_TEMPLATE.get("chat") or {})
        conversation = list(chat.get("conversation") or []) if asked_session == chat.get("sessionId") else []
        now = datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")
        conversation += [{"role": "user", "content": question, "timestamp": now},
                         {"role": "assistant", "content": answer, "timestamp": now}]
        details["chat"] = {**chat, "status": "succeeded", "sessionId": session_id, "conversation": conversation}

    app["remember_recording_chat"] = remember_chat

    async def ask_multimodal(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        body = await json_body(request)
        prompt = _text(body, "promptText")
        if not isinstance(body.get("mediaAnalysisOptions"), dict):
            raise BadRequest("mediaAnalysisOptions must be an object")
        session_id = _new_id("ask")
        state.library["ask_sessions"].setdefault(record["id"], []).append(session_id)
        answer = f"About \"{record.get('name', '')}\": {prompt}"
        remember_chat(record["id"], body.get("sessionId"), session_id, prompt, answer)
        return data({"sessionId": session_id, "answer": answer})

    async def delete_ask_session(request):
        user = signed_in(request)
        record = own_file(user, request.match_info["fileId"])
        sessions = state.library["ask_sessions"].get(record["id"], [])
        session_id = request.match_info["sessionId"]
        chat = state.library["details"].get(record["id"], {}).get("chat")
        if not isinstance(chat, dict) and "chat" not in state.library["details"].get(record["id"], {}):
            chat = DETAILS_TEMPLATE.get("chat")
        is_chat = isinstance(chat, dict) and chat.get("sessionId") == session_id
        if session_id not in sessions and not is_chat:
            return error(404, f"Session not found: {session_id}")
        if session_id in sessions:
            sessions.remove(session_id)
        if is_chat:
            cleared = {k: v for k, v in chat.items() if k != "sessionId"}
            state.library["details"].setdefault(record["id"], {})["chat"] = {**cleared, "status": "idle",
                                                                            "conversation": []}
        return data({"deleted": session_id})

    async def shared_content(request):
        # Public: no token needed.
        share_id = request.match_info["shareId"]
        file_id = state.library["shares"].get(share_id)
        record = next((f for f in state.files if f.get("id") == file_id), None)
        if record is None:
            return error(404, "Shared content not found")
        # The recording with its transcript, outputs and chat, like its details answer.
        details = details_of(record)
        details.pop("jobs", None)
        return web.json_response({"success": True, "data": {"shareId": share_id, **details}})

    async def stream_file(request):
        # Public like the shared content: the media of any listed file, by its id.
        record = next((f for f in state.files if f.get("id") == request.match_info["fileId"]), None)
        if record is None:
            return error(404, "File not found")
        raise web.HTTPFound(f"/__media/{record['id']}{media_extension(record)}")

    # The action routes go first: "/files/actions/..." must not read as a file id "actions".
    r.add_post("/v2/files/actions/{fileId}/move", move_file)
    r.add_delete("/v2/files/actions/{fileId}/delete", delete_file)
    r.add_post("/v2/files/actions/{fileId}/share", share_file)
    r.add_post("/v2/files/actions/{fileId}/speaker/{speakerId}", update_speaker)
    r.add_post("/v2/files/actions/{fileId}/template-outputs/{outputKey}", save_template_output)
    r.add_put("/v2/files/actions/{fileId}/template-outputs/{outputKey}", edit_template_output)
    r.add_delete("/v2/files/actions/{fileId}/template-outputs/{outputKey}", delete_template_output)
    r.add_post("/v2/files/assistant-search/{teamId}", assistant_search)
    r.add_get("/v2/files/shared/{shareId}", shared_content)
    r.add_get("/v2/files", list_files)
    r.add_get("/v2/files/{fileId}", file_details)
    r.add_get("/v2/files/{fileId}/stream", stream_file)
    r.add_put("/__control/details/{fileId}", set_details)
    r.add_post("/v2/files/{fileId}", rename_file)
    r.add_post("/v2/files/{fileId}/thumb/{timestamp}", thumbnail)
    r.add_post("/v2/files/{fileId}/ask/multimodal", ask_multimodal)
    r.add_delete("/v2/files/{fileId}/ask/{sessionId}", delete_ask_session)
    r.add_get("/v2/shared-with-me", shared_with_me)
    r.add_get("/v2/folders/{teamId}", list_folders)
    r.add_post("/v2/folders/{teamId}", create_folder)
    r.add_post("/v2/folders/{folderId}/rename", rename_folder)
    r.add_post("/v2/folders/{folderId}/delete", delete_folder)
