"""Feature route modules: every module here exposes register(app, state) and
is registered in name order, so a feature adds a file and nothing else."""

import importlib
import pkgutil


def register_all(app, state):
    names = sorted(m.name for m in pkgutil.iter_modules(__path__) if not m.name.startswith("_"))
    for name in names:
        importlib.import_module(f"{__name__}.{name}").register(app, state)
    return names
