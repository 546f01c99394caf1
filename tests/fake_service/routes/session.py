"""Session routes: the initial data, user tags, team settings, the account
deletion schedule, and the social sign-in pages under /v1.

"/init" answers tests/fixtures/records/init.json for the demo account (with
its tags, team settings and profile changes as they are now); any other account gets the
same shape with its own identity, one personal team and no folders.

The social sign-in page GET /v1/auth/<provider>?redirectUrl=<app link>
stands in for the provider: it signs a new account in (a fresh e-mail for
every visit, or ?email=<address>), and redirects (302) to the redirect URL
with "token=<token>" added to its query, keeping whatever the URL already
carries (the app's "state"). Only redirect URLs of the app's scheme
("vantrel") are accepted: the page never hands a token to a web site."""

import copy
import itertools
import json
from datetime import datetime, timedelta, timezone
from pathlib import Path
from urllib.parse import parse_qsl, urlencode, urlsplit, urlunsplit

from aiohttp import web

from replies import BadRequest, data, error, json_body
from routes.account import issue_token

INIT_FIXTURE = Path(__file__).resolve().parents[2] / "fixtures" / "records" / "init.json"
DEMO_USER_ID = "usr_7f3a2c91"
PROVIDERS = ("google", "apple")
APP_SCHEMES = ("vantrel",)

_social_serial = itertools.count(1)


def _load_fixture():
    with open(INIT_FIXTURE, encoding="utf-8") as f:
        return json.load(f)["data"]


def _reset(state):
    state.user_tags = {}  # user id -> {key: value}
    state.team_file_options = {}  # team id -> fileOptions changes
    state.deletion_schedules = {}  # user id -> schedule


def _now():
    return datetime.now(timezone.utc)


def _iso(moment):
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def _personal_team(account):
    team_id = f"team_personal_{account['id']}"
    return {
        "_id": f"tm_{account['id']}",
        "teamId": team_id,
        "name": "Personal",
        "ownerId": account["id"],
        "email": account["email"],
        "teamSpaceMembers": [],
        "createdAt": account.get("createdAt") or _iso(_now()),
        "fileOptions": {},
        "tags": {},
        "spaceMembers": [],
    }


def _apply_profile(user, change):
    """A name or picture stored by PUT /v2/account/profile, as the service
    answers it later: the picture as a data URL, an empty picture removed."""
    profile = user.setdefault("profile", {})
    if "name" in change:
        profile["name"] = change["name"]
    if "picture" in change:
        picture, mime = change["picture"], change.get("pictureMime", "")
        profile["picture"] = f"data:{mime};base64,{picture}" if picture else ""


def initial_data(state, fixture, account):
    result = copy.deepcopy(fixture)
    user = result["user"]
    if account["id"] != DEMO_USER_ID:
        user.update({
            "_id": account["id"],
            "email": account["email"],
            "profile": {"name": account.get("name", ""), "picture": ""},
            "createdAt": account.get("createdAt") or _iso(_now()),
            "tags": {},
        })
        team = _personal_team(account)
        result["team"] = {"selectedTeam": team, "teams": [copy.deepcopy(team)]}
        result["folders"] = []
    user["tags"] = {**user.get("tags", {}), **state.user_tags.get(account["id"], {})}
    user["deleteRequestedAt"] = state.deletion_schedules.get(account["id"], {}).get("deleteRequestedAt")
    _apply_profile(user, getattr(state, "settings_profile", {}).get(account["id"], {}))
    teams = result["team"]["teams"] + ([result["team"]["selectedTeam"]] if result["team"]["selectedTeam"] else [])
    for team in teams:
        team["fileOptions"] = {**team.get("fileOptions", {}), **state.team_file_options.get(team["teamId"], {})}
    result["settings"]["user"] = copy.deepcopy(user)
    return result


def _team_ids(state, fixture, account):
    init = initial_data(state, fixture, account)
    return {t["teamId"] for t in init["team"]["teams"]}


def _with_token(redirect, token):
    parts = urlsplit(redirect)
    query = parse_qsl(parts.query, keep_blank_values=True) + [("token", token)]
    return urlunsplit((parts.scheme, parts.netloc, parts.path, urlencode(query), parts.fragment))


def register(app, state):
    fixture = _load_fixture()
    state.add_reset_hook(_reset)
    for name in ("user_tags", "team_file_options", "deletion_schedules"):
        state.keep(name)

    def signed_in(request):
        user = state.user_for_request(request)
        if user is None:
            raise web.HTTPUnauthorized(text=json.dumps({"message": "Unauthorized"}), content_type="application/json")
        return user

    async def init(request):
        return data(initial_data(state, fixture, signed_in(request)))

    async def add_tag(request):
        user = signed_in(request)
        body = await json_body(request)
        key, value = body.get("key"), body.get("value")
        if not isinstance(key, str) or not key or not isinstance(value, str):
            raise BadRequest("key and value must be text")
        state.user_tags.setdefault(user["id"], {})[key] = value
        return data({"key": key, "value": value})

    async def team_settings(request):
        user = signed_in(request)
        team_id = request.match_info["team_id"]
        if team_id not in _team_ids(state, fixture, user):
            return error(404, "Team not found")
        body = await json_body(request)
        options = body.get("fileOptions")
        if not isinstance(options, dict):
            raise BadRequest("fileOptions must be an object")
        state.team_file_options.setdefault(team_id, {}).update(options)
        return data({"teamId": team_id, "fileOptions": state.team_file_options[team_id]})

    async def deletion_schedule(request):
        user = signed_in(request)
        await json_body(request)
        now = _now()
        schedule = {"deleteRequestedAt": _iso(now), "scheduledDeletionAt": _iso(now + timedelta(days=30))}
        state.deletion_schedules[user["id"]] = schedule
        return data(schedule)

    async def social_sign_in(request):
        provider = request.match_info["provider"]
        if provider not in PROVIDERS:
            return error(404, "Unknown provider")
        redirect = request.query.get("redirectUrl", "")
        if urlsplit(redirect).scheme.lower() not in APP_SCHEMES:
            return error(400, "redirectUrl must be an app link")
        email = request.query.get("email") or f"social-{next(_social_serial)}@vantrel.test"
        account = next((a for a in state.accounts if a.get("email", "").lower() == email.lower()), None)
        if account is None:
            serial = len(state.accounts) + 1
            account = {"id": f"usr_social_{serial:04d}", "email": email, "name": f"{provider.title()} User {serial}",
                       "provider": provider, "createdAt": _iso(_now())}
            state.accounts.append(account)
        raise web.HTTPFound(_with_token(redirect, issue_token(state, account["id"])))

    app.router.add_get("/v2/init", init)
    app.router.add_post("/v2/account/tag", add_tag)
    app.router.add_put("/v2/team/{team_id}/settings", team_settings)
    app.router.add_put("/v2/account/deletion-schedule", deletion_schedule)
    app.router.add_get("/v1/auth/{provider}", social_sign_in)
