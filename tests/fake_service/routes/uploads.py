"""Single uploads (an upload URL, one presigned PUT, finalize) and link
imports with their socket "import" updates.

The PUT of a single upload goes to /__upload/<fileId>?X-Signature=...; its
body streams to a file on disk and stays out of the request log. Finalize
adds the file to the library. A link import answers at once with the new
file id and then sends the user's sockets the "update" messages of type
"import" with the statuses "downloading", "processing" and "completed",
IMPORT_STEP_S apart; completed, the file joins the library."""

import asyncio
import hashlib
import os
import secrets
from datetime import datetime, timezone
from pathlib import Path
from urllib.parse import urlparse

from aiohttp import web

import sockets
from replies import data, error, json_body

SINGLE_PREFIX = "/__upload/"
CHUNK = 64 * 1024
IMPORT_STEP_S = 0.05


def _now():
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def register(app, state):
    root = state.folder_for("uploads")
    state.unbuffered_body_prefixes = tuple(getattr(state, "unbuffered_body_prefixes", ())) + (SINGLE_PREFIX,)

    def clear(state):
        state.single_uploads = {}  # file id -> record
        state.imports = {}  # file id -> record
        state.import_owners = {}  # file id -> user id
        for task in getattr(state, "import_tasks", []):
            task.cancel()
        state.import_tasks = []

    state.add_reset_hook(clear)
    state.keep("single_uploads")
    state.keep("imports")
    state.keep("import_owners")

    async def upload_urls(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        files = (await json_body(request)).get("files")
        if not isinstance(files, list) or not files:
            return error(400, "files is required")
        params = []
        for entry in files:
            if not isinstance(entry, dict) or not isinstance(entry.get("name"), str):
                return error(400, "each file needs a name")
            file_id = f"file_{secrets.token_hex(6)}"
            signature = secrets.token_hex(16)
            state.single_uploads[file_id] = {
                "fileId": file_id, "name": entry["name"], "contentType": entry.get("contentType"),
                "teamId": request.match_info["teamId"], "folderId": request.match_info["folderId"],
                "ownerId": user["id"], "signature": signature, "size": None, "md5": None,
                "putContentType": None, "finalized": None,
            }
            params.append({"fileId": file_id,
                           "uploadUrl": f"{state.base_url}{SINGLE_PREFIX}{file_id}?X-Signature={signature}"})
        return web.json_response({"success": True, "data": {"uploadParams": params}})

    async def put_file(request):
        upload = state.single_uploads.get(request.match_info["fileId"])
        if upload is None or request.query.get("X-Signature") != upload["signature"]:
            return web.Response(status=403, text="SignatureDoesNotMatch", content_type="text/plain")
        digest, size = hashlib.md5(), 0
        partial = root / f"{upload['fileId']}.partial"
        with open(partial, "wb") as f:
            async for chunk in request.content.iter_chunked(CHUNK):
                f.write(chunk)
                digest.update(chunk)
                size += len(chunk)
        os.replace(partial, root / upload["fileId"])
        upload.update(size=size, md5=digest.hexdigest(), putContentType=request.headers.get("Content-Type"))
        return web.Response(status=200, headers={"ETag": f'"{upload["md5"]}"'})

    async def finalize(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        file = (await json_body(request)).get("file")
        if not isinstance(file, dict) or not isinstance(file.get("fileId"), str):
            return error(400, "file.fileId is required")
        upload = state.single_uploads.get(file["fileId"])
        if (upload is None or upload["teamId"] != request.match_info["teamId"]
                or upload["folderId"] != request.match_info["folderId"]):
            return error(404, "No such upload")
        if upload["size"] is None:
            return error(409, "Nothing was uploaded")
        now = _now()
        record = {"id": upload["fileId"], "name": file.get("name") or upload["name"], "teamId": upload["teamId"],
                  "folderId": upload["folderId"], "ownerId": user["id"], "createdAt": now, "updatedAt": now,
                  "size": upload["size"], "mimeType": file.get("contentType")}
        upload["finalized"] = file
        state.files.append(record)
        state.measure_later(record["id"], root / upload["fileId"])
        return web.json_response({"success": True, "data": {"file": record}})

    async def run_import(record, user_id):
        steps = ("downloading", "processing", "completed")
        try:
            # An import that a restart interrupted goes on from its last step.
            for status in steps[steps.index(record["status"]) + 1 if record["status"] in steps else 0:]:
                await asyncio.sleep(IMPORT_STEP_S)
                record["status"] = status
                record["updatedAt"] = _now()
                if status == "completed":
                    state.files.append({"id": record["fileId"], "name": record["name"], "teamId": record["teamId"],
                                        "folderId": record["parentId"], "ownerId": user_id,
                                        "createdAt": record["updatedAt"], "updatedAt": record["updatedAt"]})
                await sockets.emit(state, "update", {"type": "import", "payload": dict(record)}, user_id)
                state.commit()
        except asyncio.CancelledError:
            pass

    async def import_url(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        body = await json_body(request)
        url = body.get("url")
        parsed = urlparse(url) if isinstance(url, str) else None
        if parsed is None or parsed.scheme not in ("http", "https") or not parsed.netloc:
            return error(400, "url must be an http(s) link")
        name = Path(parsed.path).name or parsed.netloc
        record = {"fileId": f"imp_{secrets.token_hex(6)}", "teamId": request.match_info["teamId"], "name": name,
                  "status": "pending", "parentId": request.match_info["folderId"], "url": url, "updatedAt": _now()}
        state.imports[record["fileId"]] = record
        state.import_owners[record["fileId"]] = user["id"]
        state.import_tasks.append(asyncio.ensure_future(run_import(record, user["id"])))
        return web.json_response({"success": True, "data": {"fileId": record["fileId"], "name": name,
                                                           "status": "pending"}})

    async def inspect_upload(request):
        upload = state.single_uploads.get(request.match_info["fileId"])
        if upload is None:
            return web.json_response({"message": "no such upload"}, status=404)
        return web.json_response({k: v for k, v in upload.items() if k != "signature"})

    async def uploaded_file(request):
        path = root / request.match_info["fileId"]
        if not path.exists():
            return web.json_response({"message": "nothing uploaded"}, status=404)
        return web.FileResponse(path)

    async def inspect_import(request):
        record = state.imports.get(request.match_info["fileId"])
        if record is None:
            return web.json_response({"message": "no such import"}, status=404)
        return web.json_response(record)

    for file_id, record in state.imports.items():
        if record["status"] != "completed" and file_id in state.import_owners:
            state.import_tasks.append(asyncio.ensure_future(run_import(record, state.import_owners[file_id])))

    r = app.router
    r.add_post("/v2/files/upload/urls/{teamId}/{folderId}/", upload_urls)
    r.add_post("/v2/files/upload/finalize/{teamId}/{folderId}", finalize)
    r.add_post("/v2/files/import/{teamId}/{folderId}", import_url)
    r.add_put(SINGLE_PREFIX + "{fileId}", put_file)
    r.add_get("/__control/uploads/{fileId}", inspect_upload)
    r.add_get("/__control/uploads/{fileId}/file", uploaded_file)
    r.add_get("/__control/imports/{fileId}", inspect_import)
