"""In-memory state of the fake service, shared by every route module."""

import copy
import json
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


class State:
    def __init__(self, seed):
        self.seed = seed
        self.base_url = ""  # http://host:port, known once the socket is bound
        self.sio = None  # socketio.AsyncServer, set by sockets.attach()
        self.sockets = {}  # sid -> user id; connections survive reset()
        self._reset_hooks = []
        self._next_fault_id = 1
        self.reset()

    def reset(self):
        for key, value in copy.deepcopy(self.seed).items():
            setattr(self, key, value)
        self.faults = []
        self.requests = []
        self.objects = {}  # storage key -> bytes
        self.signatures = {}  # presign signature -> storage key
        for hook in self._reset_hooks:
            hook(self)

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
