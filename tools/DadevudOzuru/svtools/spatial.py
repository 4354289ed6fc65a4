"""ctypes binding of libSolvarinSpatial's thirteen exported functions and their records.

The record layouts mirror Spatial/include/SolvarinSpatial.h byte for byte; every record starts with its
size and version, which `record` fills in. `Simulation` wraps one instance and turns status codes into
`SpatialError` with the library's failure text.
"""
import ctypes
import os

OK = 0
INVALID_ARGUMENT = -1
UNSUPPORTED = -2
INTERNAL_FAILURE = -3
TERMINAL_EPISODE = -4

CHANNEL_COLOR = 1
CHANNEL_DEPTH = 2
CHANNEL_SEMANTIC = 4
CHANNEL_ENTITY = 8

ENTITY_DYNAMIC = 1
ENTITY_AWAKE = 2

_u32 = ctypes.c_uint32
_u64 = ctypes.c_uint64
_f32 = ctypes.c_float
_f64 = ctypes.c_double


class SimConfig(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("fixed_dt", _f32), ("max_substeps", _u32)]


class StepFeedback(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("reward", _f32), ("done", _u32), ("success", _u32),
                ("contact_entity", _u32), ("tick", _u64)]


class EntityState(ctypes.Structure):
    _fields_ = [("id", _u32), ("semantic_class", _u32), ("flags", _u32), ("cell_id", _u32),
                ("position", _f32 * 3), ("linear_velocity", _f32 * 3), ("angular_velocity", _f32 * 3),
                ("bounds_min", _f32 * 3), ("bounds_max", _f32 * 3), ("rotation", _f32 * 4), ("mass", _f32)]


class EntityView(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("states", ctypes.POINTER(EntityState)), ("count", _u32),
                ("stride", _u32), ("tick", _u64), ("state_hash", _u64)]


class Action(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("entity_id", _u32), ("action_type", _u32),
                ("x", _f32), ("y", _f32), ("z", _f32), ("w", _f32)]


class Telemetry(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("constant", _u32), ("reserved0", _u32),
                ("hashed_tick", _u64), ("state_hash", _u64), ("view_reads", _u64), ("bytes_copied", _u64),
                ("bytes_refreshed", _u64), ("reserved1", _u64), ("physics_ms", _f64), ("other_ms", _f64)]


class CameraConfig(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("width", _u32), ("height", _u32), ("channels", _u32),
                ("anchor_entity_id", _u32), ("position", _f32 * 3), ("forward", _f32 * 3), ("up", _f32 * 3),
                ("vertical_fov_degrees", _f32), ("near_m", _f32), ("far_m", _f32)]


class CameraView(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("width", _u32), ("height", _u32), ("row_bytes", _u32),
                ("channels", _u32), ("camera_id", _u32), ("producer", _u32), ("tick", _u64),
                ("state_hash", _u64), ("color", ctypes.POINTER(ctypes.c_uint8)),
                ("depth", ctypes.POINTER(_f32)), ("semantic", ctypes.POINTER(_u32)),
                ("entity", ctypes.POINTER(_u32))]


class CameraTelemetry(ctypes.Structure):
    _fields_ = [("size", _u32), ("version", _u32), ("renders", _u64), ("reads", _u64),
                ("bytes_rendered", _u64), ("reserved", _u64), ("last_render_ms", _f64)]


RECORD_SIZES = {
    SimConfig: 16, StepFeedback: 32, EntityState: 96, EntityView: 40, Action: 32, Telemetry: 80,
    CameraConfig: 72, CameraView: 80, CameraTelemetry: 48,
}


def record(kind, **fields):
    """A record of `kind` with its size and version filled in."""
    value = kind(**fields)
    if kind._fields_[0][0] == "size":
        value.size = ctypes.sizeof(kind)
        value.version = 1
    return value


_vp = ctypes.c_void_p
_i32 = ctypes.c_int32
_P = ctypes.POINTER

# name -> (result type, argument types): the library's whole exported surface.
SIGNATURES = {
    "sv_spatial_sim_create": (_vp, [ctypes.c_char_p, _P(SimConfig)]),
    "sv_spatial_sim_destroy": (None, [_vp]),
    "sv_spatial_last_error": (ctypes.c_char_p, []),
    "sv_spatial_sim_reset": (_i32, [_vp, _u64]),
    "sv_spatial_sim_step": (_i32, [_vp, _i32, _u32, _P(StepFeedback)]),
    "sv_spatial_sim_read_entities": (_i32, [_vp, _P(EntityView)]),
    "sv_spatial_sim_query_cell_entities": (_i32, [_vp, _u32, _P(EntityState), _u32, _P(_u32)]),
    "sv_spatial_sim_apply_action": (_i32, [_vp, _P(Action)]),
    "sv_spatial_sim_read_feedback": (_i32, [_vp, _P(StepFeedback)]),
    "sv_spatial_sim_read_telemetry": (_i32, [_vp, _P(Telemetry)]),
    "sv_spatial_sim_set_camera": (_i32, [_vp, _u32, _P(CameraConfig)]),
    "sv_spatial_sim_read_camera": (_i32, [_vp, _u32, _P(CameraView)]),
    "sv_spatial_sim_read_camera_telemetry": (_i32, [_vp, _u32, _P(CameraTelemetry)]),
}


class SpatialError(Exception):
    """A call the library refused: `status` is its code, the message its failure text."""

    def __init__(self, function, status, text):
        super().__init__("%s returned %d: %s" % (function, status, text or "no reason given"))
        self.function = function
        self.status = status
        self.text = text


class SpatialLibrary:
    """The loaded library with every function typed. Raises OSError when the file cannot be loaded and
    SpatialError(…, INVALID_ARGUMENT, …) when it lacks one of the thirteen functions."""

    def __init__(self, path):
        if not os.path.isfile(path):
            raise OSError("no spatial library at %s" % path)
        self.path = path
        self._lib = ctypes.CDLL(path)
        for name, (restype, argtypes) in SIGNATURES.items():
            try:
                function = getattr(self._lib, name)
            except AttributeError:
                raise SpatialError(name, INVALID_ARGUMENT, "missing from %s" % path) from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    def last_error(self):
        return self.sv_spatial_last_error().decode("utf-8", "replace")

    def check(self, function, status):
        """Returns `status` when it is OK or TERMINAL_EPISODE (the caller tells those apart), else raises."""
        if status not in (OK, TERMINAL_EPISODE):
            raise SpatialError(function, status, self.last_error())
        return status

    def simulation(self, scene_path=None, fixed_dt=None, max_substeps=None):
        """A new instance of the scene file (None: the built-in scene). Raises SpatialError on failure."""
        config = None
        if fixed_dt is not None or max_substeps is not None:
            config = record(SimConfig, fixed_dt=1.0 / 60.0 if fixed_dt is None else fixed_dt,
                            max_substeps=4 if max_substeps is None else max_substeps)
        encoded = None if scene_path is None else os.fsencode(scene_path)
        handle = self.sv_spatial_sim_create(encoded, None if config is None else ctypes.byref(config))
        if not handle:
            raise SpatialError("sv_spatial_sim_create", INVALID_ARGUMENT, self.last_error())
        return Simulation(self, handle)


class Simulation:
    """One simulation instance; one thread at a time. Use as a context manager or call close()."""

    def __init__(self, library, handle):
        self._library = library
        self._handle = handle

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if self._handle:
            self._library.sv_spatial_sim_destroy(self._handle)
            self._handle = None

    def _call(self, name, *arguments):
        if not self._handle:
            raise SpatialError(name, INVALID_ARGUMENT, "simulation is closed")
        return self._library.check(name, getattr(self._library, name)(self._handle, *arguments))

    def reset(self, seed=0):
        self._call("sv_spatial_sim_reset", seed)

    def step(self, substeps=1, render_sensors=False):
        """Advances the episode; the feedback record. A step of a finished episode raises SpatialError
        with TERMINAL_EPISODE."""
        feedback = record(StepFeedback)
        status = self._call("sv_spatial_sim_step", substeps, 1 if render_sensors else 0, ctypes.byref(feedback))
        if status == TERMINAL_EPISODE:
            raise SpatialError("sv_spatial_sim_step", status, self._library.last_error())
        return feedback

    def entities(self):
        """Copies of the entity states."""
        view = record(EntityView)
        self._call("sv_spatial_sim_read_entities", ctypes.byref(view))
        if view.stride != ctypes.sizeof(EntityState):
            base = ctypes.cast(view.states, ctypes.c_void_p).value
            return [EntityState.from_buffer_copy(ctypes.string_at(base + i * view.stride, ctypes.sizeof(EntityState)))
                    for i in range(view.count)]
        return [EntityState.from_buffer_copy(view.states[i]) for i in range(view.count)]

    def cell_entities(self, cell_id):
        count = _u32(0)
        self._call("sv_spatial_sim_query_cell_entities", cell_id, None, 0, ctypes.byref(count))
        states = (EntityState * max(count.value, 1))()
        self._call("sv_spatial_sim_query_cell_entities", cell_id, states, count.value, ctypes.byref(count))
        return [EntityState.from_buffer_copy(states[i]) for i in range(count.value)]

    def apply_impulse(self, entity_id, x, y, z):
        action = record(Action, entity_id=entity_id, action_type=0, x=x, y=y, z=z, w=0.0)
        self._call("sv_spatial_sim_apply_action", ctypes.byref(action))

    def feedback(self):
        feedback = record(StepFeedback)
        self._call("sv_spatial_sim_read_feedback", ctypes.byref(feedback))
        return feedback

    def telemetry(self):
        telemetry = record(Telemetry)
        self._call("sv_spatial_sim_read_telemetry", ctypes.byref(telemetry))
        return telemetry

    def set_camera(self, camera_id, config):
        """Configures slot `camera_id` with a CameraConfig (None clears it)."""
        if config is not None:
            config.size, config.version = ctypes.sizeof(CameraConfig), 1
        self._call("sv_spatial_sim_set_camera", camera_id, None if config is None else ctypes.byref(config))

    def read_camera(self, camera_id):
        """The camera view; its image pointers stay valid until the slot is reconfigured or cleared."""
        view = record(CameraView)
        self._call("sv_spatial_sim_read_camera", camera_id, ctypes.byref(view))
        return view

    def camera_telemetry(self, camera_id):
        telemetry = record(CameraTelemetry)
        self._call("sv_spatial_sim_read_camera_telemetry", camera_id, ctypes.byref(telemetry))
        return telemetry
