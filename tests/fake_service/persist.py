"""The state folder (--state-dir): the kept attributes of the state (State.keep)
in state.json, the stored bytes in the route modules' sub-folders. The file is
written after every change, before the answer leaves (State.commit), through a temporary
file and a rename, so that a service killed at any moment leaves the last
whole state and nothing it acknowledged is lost."""

import json
import logging
import os
from pathlib import Path

STATE_FILE = "state.json"
FORMAT = 1

log = logging.getLogger("fake_service")


def load(folder):
    """The kept attributes saved in folder, or None for a new or unreadable one."""
    path = Path(folder) / STATE_FILE
    if not path.exists():
        return None
    try:
        saved = json.loads(path.read_text(encoding="utf-8"))
        if not isinstance(saved, dict) or saved.get("format") != FORMAT:
            raise ValueError(f"not a state of format {FORMAT}")
    except (OSError, ValueError) as e:
        log.warning("state: %s unreadable (%s); starting from the seed", path, e)
        return None
    log.info("state: restored from %s", path)
    return saved.get("state", {})


def attach(app, state, folder):
    path = Path(folder) / STATE_FILE
    tmp = path.with_name(STATE_FILE + ".tmp")
    last = [None]

    def save():
        text = json.dumps({"format": FORMAT, "state": state.kept_form()}, sort_keys=True)
        if text == last[0]:
            return
        tmp.write_text(text, encoding="utf-8")
        os.replace(tmp, path)
        last[0] = text

    state.save = save
    save()
