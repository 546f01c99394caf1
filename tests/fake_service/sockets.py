"""Socket.IO server on the same host: clients connect with auth {"token"}."""

import logging

import socketio
from socketio.exceptions import ConnectionRefusedError

log = logging.getLogger("fake_service")


def attach(app, state):
    sio = socketio.AsyncServer(async_mode="aiohttp", cors_allowed_origins="*",
                               logger=False, engineio_logger=False)
    sio.attach(app, socketio_path="socket.io")

    @sio.event
    async def connect(sid, environ, auth):
        token = auth.get("token") if isinstance(auth, dict) else None
        user = state.user_for_token(token)
        if user is None:
            log.info("socket %s refused", sid)
            raise ConnectionRefusedError("unauthorized")
        state.sockets[sid] = user["id"]
        log.info("socket %s connected for %s", sid, user["id"])

    @sio.event
    async def disconnect(sid):
        state.sockets.pop(sid, None)
        log.info("socket %s disconnected", sid)

    state.sio = sio
    return sio


async def emit(state, event, data, user_id=None):
    """Sends to every connected client, or to one user's; returns how many."""
    if user_id is None:
        sids = list(state.sockets)
        await state.sio.emit(event, data)
    else:
        sids = state.sids_for_user(user_id)
        for sid in sids:
            await state.sio.emit(event, data, to=sid)
    return len(sids)


async def disconnect_all(state):
    for sid in list(state.sockets):
        await state.sio.disconnect(sid)
