"""The record fixtures name their media on https://cdn.vantrel.test/. The
service answers them with its own /__cdn/ address instead, so a client that
shows a fixture's avatar or thumbnail stays on loopback."""

from aiohttp import web

FIXTURE_CDN = "https://cdn.vantrel.test/"


def make_cdn_middleware(state):
    @web.middleware
    async def local_cdn(request, handler):
        response = await handler(request)
        if (isinstance(response, web.Response) and response.content_type == "application/json"
                and response.body is not None and not request.path.startswith("/__control/")):
            body = bytes(response.body)
            if FIXTURE_CDN.encode() in body:
                response.body = body.replace(FIXTURE_CDN.encode(), f"{state.base_url}/__cdn/".encode())
        return response

    return local_cdn
