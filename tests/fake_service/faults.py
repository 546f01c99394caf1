"""Scripted faults and the middleware that records requests and applies them."""

import asyncio
import hashlib
import logging
import time
from dataclasses import dataclass, field
from typing import Any, Optional

from aiohttp import web

from replies import BadRequest

CONTROL_PREFIX = "/__control/"
SOCKET_PREFIX = "/socket.io/"
MALFORMED_BODY = '{"data": {"id": "trunc'
ETAG_MODES = ("missing", "bare", "multi")

log = logging.getLogger("fake_service")


@dataclass
class Fault:
    id: int
    method: str = "*"
    path: Optional[str] = None
    path_prefix: Optional[str] = None
    status: Optional[int] = None
    body: Any = None
    has_body: bool = False
    delay_ms: int = 0
    drop: bool = False
    malformed: bool = False
    remaining: Optional[int] = None  # None = until cleared
    every: int = 1  # applies to every n-th matching request only
    etag: Optional[str] = None  # rewrites the route's ETag: "missing", "bare", "multi"
    seen: int = field(default=0)
    hits: int = field(default=0)

    def matches(self, method, path):
        if self.method != "*" and self.method != method:
            return False
        if self.path is not None and path != self.path:
            return False
        if self.path_prefix is not None and not path.startswith(self.path_prefix):
            return False
        return True

    def describe(self):
        out = {"id": self.id, "method": self.method, "hits": self.hits}
        for key in ("path", "path_prefix", "status", "delay_ms", "drop", "malformed", "etag"):
            value = getattr(self, key)
            if value not in (None, 0, False):
                out[key] = value
        if self.has_body:
            out["body"] = self.body
        if self.every != 1:
            out["every"] = self.every
        out["times"] = self.remaining
        return out


def _typed(fields, key, kind, default):
    value = fields.get(key, default)
    if value is None:
        return default
    # bool is an int in Python; a status of true is a mistake.
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise BadRequest(f"fault field {key!r} must be {kind.__name__}")
    return value


def parse_fault(fields):
    """A Fault without its id, or BadRequest."""
    if not isinstance(fields, dict):
        raise BadRequest("fault must be a JSON object")
    fault = Fault(id=0)
    fault.method = _typed(fields, "method", str, "*").upper()
    fault.path = _typed(fields, "path", str, None)
    fault.path_prefix = _typed(fields, "path_prefix", str, None)
    fault.status = _typed(fields, "status", int, None)
    fault.delay_ms = _typed(fields, "delay_ms", int, 0)
    fault.drop = _typed(fields, "drop", bool, False)
    fault.malformed = _typed(fields, "malformed", bool, False)
    fault.remaining = _typed(fields, "times", int, None)
    fault.every = _typed(fields, "every", int, 1)
    fault.etag = _typed(fields, "etag", str, None)
    if "body" in fields:
        fault.has_body, fault.body = True, fields["body"]
    if fault.status is not None and not 100 <= fault.status <= 599:
        raise BadRequest("fault status must be 100..599")
    if fault.delay_ms < 0:
        raise BadRequest("fault delay_ms must not be negative")
    if fault.every < 1:
        raise BadRequest("fault every must be at least 1")
    if fault.etag not in (None, *ETAG_MODES):
        raise BadRequest(f"fault etag must be one of {', '.join(ETAG_MODES)}")
    if fault.remaining is not None and fault.remaining < 1:
        raise BadRequest("fault times must be at least 1 (leave it out for until cleared)")
    return fault


def take_fault(state, method, path):
    """The first scripted fault that matches, counted as used."""
    for fault in state.faults:
        if fault.matches(method, path):
            fault.seen += 1
            if fault.seen % fault.every != 0:
                continue
            fault.hits += 1
            if fault.remaining is not None:
                fault.remaining -= 1
                if fault.remaining == 0:
                    state.faults.remove(fault)
            return fault
    return None


def fault_answer(fault):
    """The scripted answer, or None to let the route answer."""
    if fault.malformed:
        return web.Response(status=fault.status or 200, text=MALFORMED_BODY, content_type="application/json")
    if fault.status is None and not fault.has_body:
        return None
    status = fault.status or 200
    if not fault.has_body:
        return web.json_response({"message": f"scripted fault {status}"}, status=status)
    if isinstance(fault.body, str):
        # A string is sent as it is, like the HTML page of a failing proxy.
        return web.Response(status=status, text=fault.body, content_type="text/plain")
    return web.json_response(fault.body, status=status)


def rewrite_etag(answer, mode):
    """The route's answer with its ETag header missing, unquoted or doubled."""
    etag = answer.headers.get("ETag")
    if etag is None:
        return answer
    del answer.headers["ETag"]
    if mode == "bare":
        answer.headers["ETag"] = etag.strip('"')
    elif mode == "multi":
        answer.headers.add("ETag", etag)
        answer.headers.add("ETag", '"0123456789abcdef0123456789abcdef"')
    return answer


def make_middleware(state):
    @web.middleware
    async def record_and_fault(request, handler):
        path = request.path
        if path.startswith(CONTROL_PREFIX):
            return await handler(request)
        streamed = False
        if not path.startswith(SOCKET_PREFIX):
            # Reading here caches the body for the route; uploaded bytes are
            # left to stream through their route instead.
            streamed = path.startswith(getattr(state, "unbuffered_body_prefixes", ()))
            body = b"" if streamed else await request.read()
            entry = {
                "method": request.method,
                "path": path,
                "query": dict(request.query),
                "headers": dict(request.headers),
                "body": body.decode("utf-8", errors="replace"),
                "at": time.monotonic(),
            }
            if request.content_type.startswith("audio/"):
                # Recordings are logged by size and checksum, not as text.
                entry["body"] = ""
                entry["bodySize"] = len(body)
                entry["bodySha256"] = hashlib.sha256(body).hexdigest()
            state.requests.append(entry)
        fault = take_fault(state, request.method, path)
        answer = None
        if fault is not None:
            log.info("fault %d on %s %s", fault.id, request.method, request.path_qs)
            if fault.delay_ms:
                await asyncio.sleep(fault.delay_ms / 1000)
            if fault.drop:
                request.transport.abort()
                # Nothing is sent on an aborted transport; this only ends the handler.
                raise asyncio.CancelledError()
            answer = fault_answer(fault)
            if answer is not None and streamed:
                # A streamed body the route will not read is drained before the
                # answer, so its rest cannot stall the next request on the connection.
                async for _ in request.content.iter_any():
                    pass
        if answer is None:
            answer = await handler(request)
            if fault is not None and fault.etag is not None:
                answer = rewrite_etag(answer, fault.etag)
        if not path.startswith(SOCKET_PREFIX):
            log.info("%s %s -> %d", request.method, request.path_qs, answer.status)
        return answer

    return record_and_fault


@web.middleware
async def json_errors(request, handler):
    """Errors answer {"message"} like the service, not aiohttp's text pages."""
    try:
        return await handler(request)
    except BadRequest as e:
        return web.json_response({"message": str(e)}, status=400)
    except web.HTTPException as e:
        if e.status < 400 or request.path.startswith(SOCKET_PREFIX) or e.content_type == "application/json":
            raise
        return web.json_response({"message": e.reason}, status=e.status, headers={
            k: v for k, v in e.headers.items() if k.lower() in ("allow",)})
    except (asyncio.CancelledError, ConnectionError):
        raise
    except Exception as e:
        log.exception("route failed: %s %s", request.method, request.path)
        return web.json_response({"message": f"fake service error: {e!r}"}, status=500)
