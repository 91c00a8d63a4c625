"""The counter terminal's control from Python, through its C interface (kvq.h)
with ctypes: no compiled module.

    import kvq
    with kvq.Control() as c:
        c.on_event(lambda event: print(event.name, event.args))
        print(c.KVQ_GetSN())
        c.call('DoKVQ_StartSign', 'form.pdf', 'form.xml', '1,100,100', '请签名', 30)

The library is the file named by the environment variable KVQ_LIBRARY, else
libKVQ.so.1 from the loader's search path or from /usr/lib/kvq, where the
packages install it. Methods are called by name, as
attributes or with call(); their arguments are checked against the
interface the library lists (int for long, str for text) before anything
reaches the control. A method's result is an int, a str or None; a call
that cannot be carried out raises InvokeError.

Events go to the callable given to on_event, on the control's own host
thread, one at a time: hand them over to your own thread (a queue.Queue)
and return soon.
"""
import ctypes
import os
import sys
from collections import namedtuple

LIBRARY_ENV = 'KVQ_LIBRARY'
DEFAULT_LIBRARIES = ('libKVQ.so.1', '/usr/lib/kvq/libKVQ.so.1')

TYPE_NONE, TYPE_LONG, TYPE_TEXT = 0, 1, 2
OK = 0
E_INVALID_CONTROL = ctypes.c_int32(0x80070006).value
NOT_FOUND = ctypes.c_size_t(-1).value

Method = namedtuple('Method', 'name dispid params result_type event')
Param = namedtuple('Param', 'name type')
Event = namedtuple('Event', 'dispid name args')


class _Value(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int32), ('number', ctypes.c_int32), ('text', ctypes.c_char_p)]


_EventCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p,
                                  ctypes.POINTER(_Value), ctypes.c_size_t)


def _declare(lib):
    size, i32, text, ptr = ctypes.c_size_t, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p
    value_p = ctypes.POINTER(_Value)
    signatures = {
        'kvq_create': ([], ptr),
        'kvq_destroy': ([ptr], None),
        'kvq_value_clear': ([value_p], None),
        'kvq_invoke_ex': ([ptr, i32, value_p, size, value_p, ctypes.POINTER(i32)], i32),
        'kvq_set_event_callback': ([ptr, _EventCallback, ptr], i32),
        'kvq_method_count': ([], size),
        'kvq_method_dispid': ([size], i32),
        'kvq_method_name': ([size], text),
        'kvq_method_result_type': ([size], i32),
        'kvq_method_event': ([size], text),
        'kvq_method_param_count': ([size], size),
        'kvq_method_param_name': ([size, size], text),
        'kvq_method_param_type': ([size, size], i32),
        'kvq_error_text': ([i32, text], text),
        'kvq_version': ([], text),
    }
    for name, (args, result) in signatures.items():
        try:
            f = getattr(lib, name)
        except AttributeError:
            raise OSError('%s is not the control library of this binding: it lacks %s'
                          % (lib._name, name)) from None
        f.argtypes = args
        f.restype = result


def load(path=None):
    """Loads the library: `path`, else $KVQ_LIBRARY, else libKVQ.so.1 from
    the loader's path or from the folder the packages install it in."""
    path = path or os.environ.get(LIBRARY_ENV)
    errors = []
    for candidate in [path] if path else DEFAULT_LIBRARIES:
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as e:
            errors.append(str(e))
            continue
        _declare(lib)
        return lib
    raise OSError('cannot load the control library (set %s to its path): %s'
                  % (LIBRARY_ENV, '; '.join(errors)))


_lib = None


def library():
    global _lib
    if _lib is None:
        _lib = load()
    return _lib


def _text(raw):
    return raw.decode('utf-8', errors='replace') if raw is not None else None


def error_text(code, language='en'):
    """The text for a result code or an invocation status, 'zh' or 'en'."""
    return _text(library().kvq_error_text(code, language.encode()))


def version():
    return _text(library().kvq_version())


def methods():
    """Every method of the control, as the library lists it."""
    lib = library()
    out = {}
    for i in range(lib.kvq_method_count()):
        params = tuple(Param(_text(lib.kvq_method_param_name(i, p)), lib.kvq_method_param_type(i, p))
                       for p in range(lib.kvq_method_param_count(i)))
        m = Method(_text(lib.kvq_method_name(i)), lib.kvq_method_dispid(i), params,
                   lib.kvq_method_result_type(i), _text(lib.kvq_method_event(i)))
        out[m.name] = m
    return out


class InvokeError(Exception):
    """A call the control could not carry out: `status` is the invocation's
    status (a KVQ_E_ value), `argument` the index of a mistyped argument."""

    def __init__(self, method, status, argument=None):
        self.method, self.status, self.argument = method, status, argument
        where = '' if argument is None else ' (argument %d)' % argument
        super().__init__('%s: %s%s' % (method, error_text(status), where))


class Control:
    """One control, on a host thread the library starts. Close it (or use
    `with`) to end that thread; calls from several threads are carried out
    one after the other."""

    def __init__(self):
        self._lib = library()
        self._methods = methods()
        self._handle = self._lib.kvq_create()
        if not self._handle:
            raise OSError('the control could not be created')
        # The library calls this object from its host thread for as long as
        # it is set: it must live as long as the control, hence a member.
        self._callback = _EventCallback(self._dispatch)
        self._handler = None
        self._lib.kvq_set_event_callback(self._handle, self._callback, None)

    def close(self):
        if getattr(self, '_handle', None):
            # Removed first: once this returns, the callback is no longer
            # running and never called again, so nothing reaches Python code
            # that is being torn down.
            self._lib.kvq_set_event_callback(self._handle, _EventCallback(), None)
            self._lib.kvq_destroy(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def on_event(self, handler):
        """handler(Event) gets every event; None stops them."""
        self._handler = handler

    def _dispatch(self, _user, dispid, name, args, argc):
        handler = self._handler
        if handler is None:
            return
        values = []
        for i in range(argc):
            v = args[i]
            values.append(v.number if v.type == TYPE_LONG else
                          _text(v.text) if v.type == TYPE_TEXT else None)
        try:
            handler(Event(dispid, _text(name), values))
        except Exception:  # an exception cannot travel into the library's thread
            sys.excepthook(*sys.exc_info())

    def __getattr__(self, name):
        if name.startswith('_') or name not in self._methods:
            raise AttributeError(name)
        return lambda *args: self.call(name, *args)

    def call(self, method, *args):
        m = self._methods.get(method)
        if m is None:
            raise AttributeError('the control has no method %s' % method)
        if len(args) != len(m.params):
            raise TypeError('%s takes %d arguments (%s), got %d' % (
                method, len(m.params), ', '.join(p.name for p in m.params), len(args)))
        values = (_Value * max(1, len(args)))()
        for i, (a, p) in enumerate(zip(args, m.params)):
            if p.type == TYPE_LONG:
                if not isinstance(a, int) or isinstance(a, bool) or not -2**31 <= a < 2**31:
                    raise TypeError('%s: %s must be a 32-bit int, got %r' % (method, p.name, a))
                values[i].type, values[i].number = TYPE_LONG, a
            else:
                if not isinstance(a, str):
                    raise TypeError('%s: %s must be a str, got %r' % (method, p.name, a))
                # The structure keeps the encoded bytes alive until it goes.
                values[i].type, values[i].text = TYPE_TEXT, a.encode('utf-8')
        if not self._handle:
            raise InvokeError(method, E_INVALID_CONTROL)
        result = _Value()
        bad = ctypes.c_int32(-1)
        status = self._lib.kvq_invoke_ex(self._handle, m.dispid, values, len(args),
                                         ctypes.byref(result), ctypes.byref(bad))
        if status != OK:
            raise InvokeError(method, status, bad.value if bad.value >= 0 else None)
        try:
            if result.type == TYPE_LONG:
                return result.number
            if result.type == TYPE_TEXT:
                return _text(result.text)
            return None
        finally:
            self._lib.kvq_value_clear(ctypes.byref(result))
