"""Keeps accounts and tokens in a file across restarts of the service, for the
run command: a saved session stays valid when the service comes back. Tests
never pass a state file and always start from the seed."""

import json
import logging
import os
from pathlib import Path

KEPT = ("accounts", "tokens")

log = logging.getLogger("fake_service")


def _kept(state):
    return {key: getattr(state, key) for key in KEPT}


def attach(app, state, path):
    path = Path(path)
    if path.exists():
        try:
            saved = json.loads(path.read_text(encoding="utf-8"))
            state.replace({key: saved[key] for key in KEPT if key in saved})
            log.info("state: accounts and tokens from %s", path)
        except (OSError, ValueError) as e:
            log.warning("state: %s unreadable (%s); starting from the seed", path, e)
    last = [json.dumps(_kept(state), sort_keys=True)]

    def save():
        text = json.dumps(_kept(state), sort_keys=True)
        if text == last[0]:
            return
        tmp = path.with_suffix(path.suffix + ".tmp")
        tmp.write_text(text, encoding="utf-8")
        os.replace(tmp, path)
        last[0] = text

    # After every answer, so that a service killed without warning loses nothing.
    async def on_prepare(request, response):
        save()

    app.on_response_prepare.append(on_prepare)
    save()
