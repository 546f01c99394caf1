"""State of the fake service, shared by every route module: records in
memory, stored bytes in files under the state folder. The attributes named
with keep() are what a state folder holds across restarts (persist.py)."""

import base64
import copy
import json
import shutil
from pathlib import Path

# Collections that come from the seed and are restored by reset().
SEED_COLLECTIONS = ("accounts", "tokens", "teams", "files", "folders")


def available_seeds(seed_dir):
    names = set()
    for path in Path(seed_dir).glob("*.json"):
        names.add(path.stem.split("_", 1)[0])
    return sorted(names)


def load_seed(seed_dir, name):
    """Merges <name>.json and every <name>_*.json (sorted): lists are
    concatenated, objects updated, so a feature can add its own seed file."""
    seed_dir = Path(seed_dir)
    paths = sorted(seed_dir.glob(f"{name}_*.json"))
    if (seed_dir / f"{name}.json").exists():
        paths.insert(0, seed_dir / f"{name}.json")
    if not paths:
        raise ValueError(
            f"unknown seed {name!r} in {seed_dir} (available: {', '.join(available_seeds(seed_dir)) or 'none'})")
    seed = {"accounts": [], "tokens": {}, "teams": [], "files": [], "folders": []}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            content = json.load(f)
        for key, value in content.items():
            if isinstance(value, list):
                seed.setdefault(key, []).extend(value)
            elif isinstance(value, dict):
                seed.setdefault(key, {}).update(value)
            else:
                seed[key] = value
    return seed


def _dump_bytes(objects):
    return {key: base64.b64encode(body).decode("ascii") for key, body in objects.items()}


def _load_bytes(saved):
    return {key: base64.b64decode(text) for key, text in saved.items()}


class State:
    def __init__(self, seed, folder, saved=None):
        """folder: where routes keep stored bytes (folder_for()); saved: the
        kept attributes of an earlier run (persist.load()), or None."""
        self.seed = seed
        self.folder = Path(folder)
        self.base_url = ""  # http://host:port, known once the socket is bound
        self.sio = None  # socketio.AsyncServer, set by sockets.attach()
        self.sockets = {}  # sid -> user id; connections survive reset()
        self._reset_hooks = []
        self._kept = {}  # attribute -> (to JSON, from JSON)
        self._saved = saved or {}
        self._folders = []
        self._next_fault_id = 1
        self._discarded = []
        self.save = lambda: None  # persist.attach() makes it write the state folder
        self.reset()
        for key in self.seed:
            self.keep(key)
        self.keep("signatures")
        self.keep("objects", _dump_bytes, _load_bytes)

    def reset(self):
        for key, value in copy.deepcopy(self.seed).items():
            setattr(self, key, value)
        self.faults = []
        self.requests = []
        self.objects = {}  # storage key -> bytes
        self.signatures = {}  # presign signature -> storage key
        for folder in self._folders:
            for child in folder.iterdir():
                if child.is_dir() and not child.is_symlink():
                    shutil.rmtree(child, ignore_errors=True)
                else:
                    child.unlink(missing_ok=True)
        for hook in self._reset_hooks:
            hook(self)

    def keep(self, name, dump=None, load=None):
        """Names an attribute that a state folder keeps across restarts, with
        its conversions to and from JSON. Call it after the reset hook that
        sets the attribute: the saved value of an earlier run replaces it."""
        self._kept[name] = (dump or (lambda value: value), load or (lambda value: value))
        if name in self._saved:
            setattr(self, name, self._kept[name][1](self._saved.pop(name)))

    def kept_form(self):
        return {name: dump(getattr(self, name)) for name, (dump, _) in self._kept.items()}

    def commit(self):
        """Saves the state (with a state folder), then removes the files that
        routes discarded: a kill in between leaves a stray file, never a record
        whose file is gone. Runs before every answer leaves."""
        self.save()
        discarded, self._discarded = self._discarded, []
        for path in discarded:
            shutil.rmtree(path, ignore_errors=True)

    def discard(self, path):
        """Removes a folder of stored bytes once the state that no longer needs it is saved."""
        self._discarded.append(Path(path))

    def folder_for(self, name):
        """A folder of the state folder for one route module's files; a reset empties it."""
        path = self.folder / name
        path.mkdir(parents=True, exist_ok=True)
        self._folders.append(path)
        return path

    def add_reset_hook(self, hook):
        """Lets a route module keep its own data and have it reset too; the
        hook runs at once and after every reset."""
        self._reset_hooks.append(hook)
        hook(self)

    def new_fault_id(self):
        fault_id = self._next_fault_id
        self._next_fault_id += 1
        return fault_id

    def snapshot(self):
        return {key: getattr(self, key) for key in self.seed}

    def replace(self, collections):
        for key, value in collections.items():
            setattr(self, key, copy.deepcopy(value))

    def account(self, user_id):
        return next((a for a in self.accounts if a.get("id") == user_id), None)

    def user_for_token(self, token):
        if not isinstance(token, str) or token not in self.tokens:
            return None
        return self.account(self.tokens[token])

    def user_for_request(self, request):
        scheme, _, token = request.headers.get("Authorization", "").partition(" ")
        if scheme.lower() != "bearer":
            return None
        return self.user_for_token(token.strip())

    def sids_for_user(self, user_id):
        return [sid for sid, uid in self.sockets.items() if uid == user_id]
