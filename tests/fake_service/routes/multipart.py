"""The multipart upload routes (init, part URL, fallback, finalize, abort,
pulse) and the presigned part PUTs they hand out. Part bodies stream to
files on disk and are never held in memory or in the request log; finalize
joins the parts in part-number order into one file. Finalize refuses a
set of parts that is not 1..n unless the lenient assembly mode is on (a
control switch), which joins whatever parts it holds, holes included.
Uploads, signatures and parts are kept by a state folder, so an upload goes
on after a restart."""

import hashlib
import os
import secrets
from urllib.parse import quote
from datetime import datetime, timezone
from pathlib import Path

from aiohttp import web

from replies import BadRequest, data, error, json_body

PREFIX = "/v2/files/upload/multipart"
PART_PREFIX = "/__multipart/"
CHUNK = 64 * 1024


def register(app, state):
    root = state.folder_for("multipart")
    # The request log keeps no body of these: they are the uploaded bytes.
    state.unbuffered_body_prefixes = (PART_PREFIX, f"{PREFIX}/fallback/")

    def clear(state):
        state.multipart_uploads = {}  # upload id -> record
        state.multipart_signatures = {}  # signature -> (upload id, part number)
        state.multipart_assembly = "strict"  # or "lenient": join the parts held, holes and all
        state.multipart_next_upload_id = None  # the upload id the next init hands out, as a store's may look

    state.add_reset_hook(clear)
    # JSON has no number keys nor tuples.
    state.keep("multipart_uploads", load=lambda saved: {
        upload_id: dict(upload, parts={int(n): part for n, part in upload["parts"].items()})
        for upload_id, upload in saved.items()})
    state.keep("multipart_signatures", load=lambda saved: {s: tuple(target) for s, target in saved.items()})
    def folder_of(upload):
        """Where an upload's parts are kept: named by a digest, as a store's id may be long."""
        return root / hashlib.sha1(upload["uploadId"].encode()).hexdigest()

    for upload in state.multipart_uploads.values():
        if upload["state"] != "open":
            state.discard(folder_of(upload))  # left by a kill before the clean-up

    def upload_for(request):
        """The caller's open upload named by the path, or an error answer."""
        if state.user_for_request(request) is None:
            return None, error(401, "Unauthorized")
        m = request.match_info
        upload = state.multipart_uploads.get(m["uploadId"]) if "uploadId" in m else next(
            (u for u in state.multipart_uploads.values() if u["fileId"] == m["fileId"]), None)
        if (upload is None or upload["fileId"] != m["fileId"] or upload["teamId"] != m["teamId"]
                or upload["folderId"] != m["folderId"]):
            return None, error(404, "No such multipart upload")
        if upload["state"] != "open":
            return None, error(409, f"Multipart upload is {upload['state']}")
        return upload, None

    async def store_part(upload, number, stream_chunks):
        """Writes one part to disk as it arrives; answers its ETag."""
        folder = folder_of(upload)
        folder.mkdir(exist_ok=True)
        digest, size = hashlib.md5(), 0
        # A part sent again replaces the stored one only when it arrived whole.
        partial = folder / f"part-{number:05d}.partial"
        with open(partial, "wb") as f:
            async for chunk in stream_chunks:
                f.write(chunk)
                digest.update(chunk)
                size += len(chunk)
        os.replace(partial, folder / f"part-{number:05d}")
        etag = digest.hexdigest()
        upload["parts"][number] = {"partNumber": number, "size": size, "etag": etag}
        return etag

    def part_number(request):
        try:
            number = int(request.match_info["partNumber"])
        except ValueError:
            number = 0
        return number if number >= 1 else None

    async def init(request):
        if state.user_for_request(request) is None:
            return error(401, "Unauthorized")
        body = await json_body(request)
        content_type = body.get("contentType")
        if not isinstance(content_type, str) or not content_type:
            return error(400, "contentType is required")
        upload = {
            "fileId": f"file_{secrets.token_hex(6)}",
            "uploadId": state.multipart_next_upload_id or f"upload_{secrets.token_hex(8)}",
            "teamId": request.match_info["teamId"],
            "folderId": request.match_info["folderId"],
            "contentType": content_type,
            "source": body.get("source"),
            "state": "open",
            "parts": {},
            "pulses": 0,
            "urlsIssued": 0,
            "finalized": None,
        }
        state.multipart_next_upload_id = None
        state.multipart_uploads[upload["uploadId"]] = upload
        return data({"fileId": upload["fileId"], "uploadId": upload["uploadId"]})

    async def part_url(request):
        upload, failure = upload_for(request)
        if failure is not None:
            return failure
        number = part_number(request)
        if number is None:
            return error(400, "partNumber must be a whole number from 1")
        signature = secrets.token_hex(16)
        state.multipart_signatures[signature] = (upload["uploadId"], number)
        upload["urlsIssued"] += 1
        return data({"uploadUrl": f"{state.base_url}{PART_PREFIX}{quote(upload['uploadId'], safe='')}/{number}"
                                  f"?X-Signature={signature}"})

    async def put_part(request):
        target = state.multipart_signatures.get(request.query.get("X-Signature", ""))
        number = part_number(request)
        if target is None or target != (request.match_info["uploadId"], number):
            return web.Response(status=403, text="SignatureDoesNotMatch", content_type="text/plain")
        upload = state.multipart_uploads.get(target[0])
        if upload is None or upload["state"] != "open":
            return web.Response(status=404, text="NoSuchUpload", content_type="text/plain")
        # Pieces as they came: re-cutting them to CHUNK would copy every byte once more.
        etag = await store_part(upload, number, request.content.iter_any())
        return web.Response(status=200, headers={"ETag": f'"{etag}"'})

    async def fallback(request):
        upload, failure = upload_for(request)
        if failure is not None:
            return failure
        number = part_number(request)
        if number is None:
            return error(400, "partNumber must be a whole number from 1")
        reader = await request.multipart()
        while (field := await reader.next()) is not None:
            if field.name == "chunk":
                async def chunks(field=field):
                    while chunk := await field.read_chunk(CHUNK):
                        yield chunk
                etag = await store_part(upload, number, chunks())
                return data({"etag": etag})
        return error(400, "form field chunk is required")

    async def finalize(request):
        upload, failure = upload_for(request)
        if failure is not None:
            return failure
        file = (await json_body(request)).get("file")
        if not isinstance(file, dict) or not isinstance(file.get("name"), str):
            return error(400, "file.name is required")
        folder = folder_of(upload)
        numbers = sorted(upload["parts"])
        if state.multipart_assembly != "lenient" and numbers != list(range(1, len(numbers) + 1)):
            return error(400, f"parts are not 1..n: {numbers}")
        digest, size = hashlib.md5(), 0
        with open(root / f"{upload['fileId']}.assembled", "wb") as out:
            for number in numbers:
                with open(folder / f"part-{number:05d}", "rb") as part:
                    while chunk := part.read(CHUNK):
                        out.write(chunk)
                        digest.update(chunk)
                        size += len(chunk)
        state.discard(folder)
        upload["state"] = "finalized"
        upload["finalized"] = {"size": size, "md5": digest.hexdigest(), "parts": len(numbers), "file": file}
        now = datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")
        record = {"id": upload["fileId"], "name": file["name"], "teamId": upload["teamId"],
                  "folderId": upload["folderId"], "ownerId": state.user_for_request(request)["id"],
                  "createdAt": now, "updatedAt": now, "size": size, "mimeType": upload.get("contentType")}
        # The finalised upload is a file of the library, as the single upload's is.
        state.files.append(record)
        state.measure_later(record["id"], root / f"{upload['fileId']}.assembled")
        return web.json_response({"success": True, "data": {"file": record}})

    async def abort(request):
        upload, failure = upload_for(request)
        if failure is not None:
            return failure
        upload["state"] = "aborted"
        state.discard(folder_of(upload))
        return data({"aborted": True})

    async def pulse(request):
        upload, failure = upload_for(request)
        if failure is not None:
            return failure
        upload["pulses"] += 1
        return data({"alive": True})

    async def assembly(request):
        """Control: how finalize treats a set of parts that is not 1..n."""
        mode = (await json_body(request)).get("mode")
        if mode not in ("strict", "lenient"):
            raise BadRequest('mode must be "strict" or "lenient"')
        state.multipart_assembly = mode
        return web.json_response({"mode": mode})

    async def next_upload_id(request):
        """Control: the upload id the next init hands out."""
        upload_id = (await json_body(request)).get("uploadId")
        if not isinstance(upload_id, str) or not upload_id:
            raise BadRequest("uploadId must be a text")
        state.multipart_next_upload_id = upload_id
        return web.json_response({"uploadId": upload_id})

    async def inspect(request):
        """Control: one upload as the service sees it (never recorded)."""
        upload = next((u for u in state.multipart_uploads.values() if u["fileId"] == request.match_info["fileId"]),
                      None)
        if upload is None:
            return web.json_response({"message": "no such upload"}, status=404)
        shown = dict(upload, parts=[upload["parts"][n] for n in sorted(upload["parts"])])
        return web.json_response(shown)

    async def assembled(request):
        """Control: the finalized file's bytes, streamed from disk."""
        path = root / f"{request.match_info['fileId']}.assembled"
        if not path.exists():
            return web.json_response({"message": "not finalized"}, status=404)
        return web.FileResponse(path)

    r = app.router
    r.add_put(PREFIX + "/init/{teamId}/{folderId}", init)
    r.add_put(PREFIX + "/url/{teamId}/{folderId}/{fileId}/{uploadId}/{partNumber}", part_url)
    r.add_post(PREFIX + "/fallback/{teamId}/{folderId}/{fileId}/{uploadId}/{partNumber}", fallback)
    r.add_put(PREFIX + "/finalize/{teamId}/{folderId}/{fileId}/{uploadId}", finalize)
    r.add_delete(PREFIX + "/abort/{teamId}/{folderId}/{fileId}/{uploadId}", abort)
    r.add_post(PREFIX + "/pulse/{teamId}/{folderId}/{fileId}", pulse)
    r.add_put(PART_PREFIX + "{uploadId}/{partNumber}", put_part)
    r.add_post("/__control/multipart_assembly", assembly)
    r.add_post("/__control/multipart_next_upload_id", next_upload_id)
    r.add_get("/__control/multipart/{fileId}", inspect)
    r.add_get("/__control/multipart/{fileId}/file", assembled)
