"""Object storage behind presigned URLs (handed out by /__control/presign).
Unlike the control routes it is subject to faults, so tests can fail uploads."""

import hashlib

from aiohttp import web


def register(app, state):
    async def put_object(request):
        key = request.match_info["key"]
        signature = request.query.get("X-Signature")
        if signature is None or state.signatures.get(signature) != key:
            # Object stores answer XML here; clients only look at the status.
            return web.Response(status=403, text="SignatureDoesNotMatch", content_type="text/plain")
        body = await request.read()
        state.objects[key] = body
        etag = hashlib.md5(body).hexdigest()
        return web.Response(status=200, headers={"ETag": f'"{etag}"'})

    app.router.add_put("/__storage/{key:.+}", put_object)
