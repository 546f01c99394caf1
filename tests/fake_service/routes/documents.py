"""Still frames and PDF exports of a recording.

GET /__thumbs/<fileId>/<seconds>.jpg: the frame image whose address the
thumbnail route answers; PNG bytes whatever the name says (the image cache
reads them by content). POST /__control/frames {"mode": "whole" | "cut"}:
"cut" announces the whole Content-Length, sends half the PNG and closes.

POST /v2/files/<fileId>/download-pdf: the rendered document of the posted
options ({"includeScreenshots", "customContent", "customTitle"}, each only
when set). 404 for a file the user cannot see, 400 for one without a
transcript (a details answer whose "transcript" part is null). How a 200 is
sent is set by POST /__control/pdf {"mode": ...}: "pdf" (the default, with
Content-Length), "chunked" (no Content-Length, sent in pieces), "html"
(200 text/html), or a break: "cut" (the whole Content-Length announced,
the first 120 bytes sent, then the connection closed) and "cut-chunked"
(chunked, the first 120 bytes, closed without the last chunk). Other
statuses: script a fault on the path."""

import hashlib
import json

from aiohttp import web

from replies import error
from routes.images import png

MODES = ("pdf", "chunked", "html", "cut", "cut-chunked")
CUT_AT = 120


def pdf_bytes(title, text):
    """A small valid one-page PDF showing the title and the first line of text."""
    def escape(s):
        return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")

    line = (text or "").splitlines()[0] if text else ""
    stream = (f"BT /F1 18 Tf 72 720 Td ({escape(title)}) Tj ET\n"
              f"BT /F1 11 Tf 72 690 Td ({escape(line[:90])}) Tj ET\n").encode("latin-1", "replace")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def register(app, state):
    def reset(st):
        st.pdf_mode = "pdf"
        st.frame_mode = "whole"

    state.add_reset_hook(reset)

    async def thumbnail(request):
        name = request.match_info["name"]
        if not name.endswith(".jpg"):
            return web.Response(status=404, text="no such frame", content_type="text/plain")
        key = f"{request.match_info['fileId']}/{name}"
        rgb = hashlib.md5(key.encode()).digest()[:3]
        body = png(160, 90, rgb)
        if state.frame_mode == "cut":
            response = web.StreamResponse(headers={"Content-Type": "image/png"})
            response.content_length = len(body)
            await response.prepare(request)
            await response.write(body[:len(body) // 2])
            request.transport.close()
            return response
        return web.Response(body=body, content_type="image/png")

    async def download_pdf(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        file_id = request.match_info["fileId"]
        record = next((f for f in state.files if f.get("id") == file_id), None)
        teams = [t for t in state.teams if user["id"] in t.get("memberIds", [])]
        if record is None or record.get("teamId") not in {t.get("id") for t in teams}:
            return error(404, f"File not found: {file_id}")
        details = state.library["details"].get(file_id, {})
        if "transcript" in details and details["transcript"] is None:
            return error(400, "File has no transcript")
        raw = await request.read()
        try:
            options = json.loads(raw or b"{}")
        except ValueError:
            return error(400, "The body is not JSON")
        if not isinstance(options, dict):
            return error(400, "The body is not a JSON object")
        title = options.get("customTitle") or record.get("name") or "Transcript"
        body = pdf_bytes(str(title), str(options.get("customContent") or ""))
        mode = state.pdf_mode
        if mode == "html":
            return web.Response(text="<html><body>not a pdf</body></html>", content_type="text/html")
        if mode in ("cut", "cut-chunked"):
            # The close comes right after the bytes: a client must tell it from the body's end.
            response = web.StreamResponse(headers={"Content-Type": "application/pdf"})
            if mode == "cut":
                response.content_length = len(body)
            else:
                response.enable_chunked_encoding()
            await response.prepare(request)
            await response.write(body[:CUT_AT])
            request.transport.close()
            return response
        if mode == "chunked":
            response = web.StreamResponse(headers={"Content-Type": "application/pdf"})
            response.enable_chunked_encoding()
            await response.prepare(request)
            for at in range(0, len(body), 256):
                await response.write(body[at:at + 256])
            await response.write_eof()
            return response
        return web.Response(body=body, content_type="application/pdf")

    async def set_mode(request):
        body = await request.json()
        mode = body.get("mode") if isinstance(body, dict) else None
        if mode not in MODES:
            return web.json_response({"message": f"mode is one of {list(MODES)}"}, status=400)
        state.pdf_mode = mode
        return web.json_response({"ok": True})

    async def set_frame_mode(request):
        body = await request.json()
        mode = body.get("mode") if isinstance(body, dict) else None
        if mode not in ("whole", "cut"):
            return web.json_response({"message": "mode is whole or cut"}, status=400)
        state.frame_mode = mode
        return web.json_response({"ok": True})

    app.router.add_get("/__thumbs/{fileId}/{name}", thumbnail)
    app.router.add_post("/__control/frames", set_frame_mode)
    app.router.add_post("/v2/files/{fileId}/download-pdf", download_pdf)
    app.router.add_post("/__control/pdf", set_mode)
