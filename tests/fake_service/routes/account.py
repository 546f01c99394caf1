"""Session routes: sign-in with e-mail and password, and the token refresh.

Tokens handed out here are JWT-shaped (unsigned: the app only reads "exp"
and "sub") and valid for TOKEN_LIFETIME; the seed's plain tokens stay valid
too. A refresh keeps the old token valid, as the service does until it
expires."""

import base64
import itertools
import json
import secrets
import time

from aiohttp import web

from replies import BadRequest, error, json_body

TOKEN_LIFETIME = 24 * 60 * 60  # seconds

_serial = itertools.count(1)


def _b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode("ascii")


def issue_token(state, user_id, lifetime=TOKEN_LIFETIME):
    now = int(time.time())
    header = _b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    claims = {"sub": user_id, "iat": now, "exp": now + lifetime, "jti": next(_serial)}
    payload = _b64url(json.dumps(claims).encode())
    token = f"{header}.{payload}.{_b64url(secrets.token_bytes(32))}"
    state.tokens[token] = user_id
    return token


def register(app, state):
    async def login(request):
        body = await json_body(request)
        email, password = body.get("email"), body.get("password")
        if not isinstance(email, str) or not isinstance(password, str):
            raise BadRequest("email and password are required")
        account = next((a for a in state.accounts
                        if a.get("email", "").lower() == email.lower() and a.get("password") == password), None)
        if account is None:
            return web.json_response({"success": False, "message": "Invalid email or password"}, status=401)
        return web.json_response({"success": True, "data": {"token": issue_token(state, account["id"])}})

    async def refresh(request):
        user = state.user_for_request(request)
        if user is None:
            return error(401, "Unauthorized")
        return web.json_response({"success": True, "data": {"accessToken": issue_token(state, user["id"])}})

    app.router.add_post("/v2/account/login", login)
    app.router.add_post("/v2/account/refresh", refresh)
