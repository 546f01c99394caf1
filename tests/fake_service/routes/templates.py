"""Personal templates: GET/POST /v2/templates, PUT/DELETE
/v2/templates/{id}?scope=personal, per user. Answers {"success", "data"} as
the service does."""

from aiohttp import web

from replies import BadRequest, error, json_body


def register(app, state):
    def clear(s):
        s.personal_templates = {}  # user id -> {template id: template}

    clear(state)
    state.add_reset_hook(clear)
    state.keep("personal_templates")

    def user_templates(request):
        user = state.user_for_request(request)
        if user is None:
            return None
        return state.personal_templates.setdefault(user["id"], {})

    def checked(body):
        for key in ("id", "title", "prompt"):
            if not isinstance(body.get(key), str) or not body[key]:
                raise BadRequest(f"{key} must be a non-empty text")
        return body

    async def list_templates(request):
        templates = user_templates(request)
        if templates is None:
            return error(401, "Unauthorized")
        return web.json_response({"success": True, "data": list(templates.values())})

    async def create_template(request):
        templates = user_templates(request)
        if templates is None:
            return error(401, "Unauthorized")
        body = checked(await json_body(request))
        templates[body["id"]] = dict(body, isCustom=True)
        return web.json_response({"success": True, "data": templates[body["id"]]}, status=201)

    async def update_template(request):
        templates = user_templates(request)
        if templates is None:
            return error(401, "Unauthorized")
        template_id = request.match_info["id"]
        if template_id not in templates:
            return error(404, "Template not found")
        body = checked(await json_body(request))
        templates[template_id] = dict(body, id=template_id, isCustom=True)
        return web.json_response({"success": True, "data": templates[template_id]})

    async def delete_template(request):
        templates = user_templates(request)
        if templates is None:
            return error(401, "Unauthorized")
        if request.query.get("scope") != "personal":
            return error(400, "scope=personal is required")
        if templates.pop(request.match_info["id"], None) is None:
            return error(404, "Template not found")
        return web.json_response({"success": True})

    app.router.add_get("/v2/templates", list_templates)
    app.router.add_post("/v2/templates", create_template)
    app.router.add_put("/v2/templates/{id}", update_template)
    app.router.add_delete("/v2/templates/{id}", delete_template)
