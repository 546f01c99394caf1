"""Routes under /__control/ that tests use to steer and inspect the service.
They are never recorded nor faulted."""

import secrets
from urllib.parse import quote

from aiohttp import web

import sockets
from faults import parse_fault
from replies import BadRequest, json_body


def register(app, state):
    r = app.router

    async def ping(request):
        return web.json_response({"ok": True})

    async def reset(request):
        state.reset()
        return web.json_response({"ok": True})

    async def add_fault(request):
        fault = parse_fault(await json_body(request))
        fault.id = state.new_fault_id()
        state.faults.append(fault)
        return web.json_response({"id": fault.id})

    async def list_faults(request):
        return web.json_response({"faults": [f.describe() for f in state.faults]})

    async def clear_faults(request):
        state.faults.clear()
        return web.json_response({"ok": True})

    async def list_requests(request):
        return web.json_response({"requests": state.requests})

    async def clear_requests(request):
        state.requests.clear()
        return web.json_response({"ok": True})

    async def presign(request):
        key = (await json_body(request)).get("key")
        if not isinstance(key, str) or not key or key.startswith("/"):
            raise BadRequest("key must be a non-empty relative path")
        signature = secrets.token_hex(16)
        state.signatures[signature] = key
        url = f"{state.base_url}/__storage/{quote(key, safe='/-_.~')}?X-Signature={signature}"
        return web.json_response({"url": url})

    async def stored_object(request):
        key = request.match_info["key"]
        if key not in state.objects:
            return web.json_response({"message": f"no object {key}"}, status=404)
        return web.Response(body=state.objects[key], content_type="application/octet-stream")

    async def get_state(request):
        return web.json_response(state.snapshot())

    async def put_state(request):
        collections = await json_body(request)
        unknown = sorted(set(collections) - set(state.seed))
        if unknown:
            raise BadRequest(f"unknown collections: {', '.join(unknown)}")
        state.replace(collections)
        return web.json_response({"ok": True})

    async def emit(request):
        fields = await json_body(request)
        event = fields.get("event")
        if not isinstance(event, str) or not event:
            raise BadRequest("event must be a non-empty string")
        count = await sockets.emit(state, event, fields.get("data"), fields.get("userId"))
        return web.json_response({"clients": count})

    r.add_get("/__control/ping", ping)
    r.add_post("/__control/reset", reset)
    r.add_get("/__control/faults", list_faults)
    r.add_post("/__control/faults", add_fault)
    r.add_delete("/__control/faults", clear_faults)
    r.add_get("/__control/requests", list_requests)
    r.add_delete("/__control/requests", clear_requests)
    r.add_post("/__control/presign", presign)
    r.add_get("/__control/storage/{key:.+}", stored_object)
    r.add_get("/__control/state", get_state)
    r.add_put("/__control/state", put_state)
    r.add_post("/__control/emit", emit)
