"""Answer shapes of the service: payloads under "data", errors as {"message"}."""

import json

from aiohttp import web


def data(payload, status=200):
    return web.json_response({"data": payload}, status=status)


def error(status, message):
    return web.json_response({"message": message}, status=status)


class BadRequest(Exception):
    pass


async def json_body(request, expect=dict):
    """The request's JSON body; raises BadRequest (answered 400) otherwise."""
    text = await request.text()
    try:
        value = json.loads(text) if text.strip() else None
    except json.JSONDecodeError as e:
        raise BadRequest(f"body is not valid JSON: {e}") from None
    if expect is not None and not isinstance(value, expect):
        raise BadRequest(f"body must be a JSON {expect.__name__}")
    return value
