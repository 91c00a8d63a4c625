// The counter terminal's control from Java: kvq.h through JNA.
//
// Every call of kvq.h appears here once, with the C types mapped as JNA maps
// them (int32_t: int, size_t: SizeT, texts: UTF-8). Texts in structures and
// callbacks are pointers, decoded and encoded as UTF-8 here, so the JVM's
// default charset never touches them.

import com.sun.jna.Callback;
import com.sun.jna.IntegerType;
import com.sun.jna.Library;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.Structure;
import com.sun.jna.ptr.IntByReference;
import java.nio.charset.StandardCharsets;
import java.util.Map;

public interface KvqLibrary extends Library {
  int KVQ_OK = 0;
  int TYPE_NONE = 0;
  int TYPE_LONG = 1;
  int TYPE_TEXT = 2;
  int E_INVALID_CONTROL = 0x80070006;

  /** The library: $KVQ_LIBRARY when set, else libKVQ.so.1 from the loader's
   * path or from /usr/lib/kvq, where the packages install it. */
  static KvqLibrary load() {
    Map<String, ?> options = Map.of(Library.OPTION_STRING_ENCODING, StandardCharsets.UTF_8.name());
    String name = System.getenv("KVQ_LIBRARY");
    if (name != null && !name.isEmpty()) return Native.load(name, KvqLibrary.class, options);
    try {
      return Native.load("libKVQ.so.1", KvqLibrary.class, options);
    } catch (UnsatisfiedLinkError notOnPath) {
      return Native.load("/usr/lib/kvq/libKVQ.so.1", KvqLibrary.class, options);
    }
  }

  /** size_t, whatever its width on this machine. */
  class SizeT extends IntegerType {
    private static final long serialVersionUID = 1L;

    public SizeT() { this(0); }
    public SizeT(long value) { super(Native.SIZE_T_SIZE, value, true); }
  }

  /** kvq_value: one argument, result or event value. */
  @Structure.FieldOrder({"type", "number", "text"})
  class Value extends Structure {
    public int type;
    public int number;
    public Pointer text;

    public Value() {}

    public Value(Pointer at) {
      super(at);
      read();
    }

    /** The text as a Java string, or null when the value holds none. */
    public String text() {
      return type == TYPE_TEXT && text != null ? utf8(text) : null;
    }

    /** Fills this value with a number. */
    public void setLong(int value) {
      type = TYPE_LONG;
      number = value;
      text = null;
    }

    /** Fills this value with a text; the memory returned must stay referenced
     * until the call that reads the value has returned. */
    public Memory setText(String value) {
      byte[] bytes = value.getBytes(StandardCharsets.UTF_8);
      Memory m = new Memory(bytes.length + 1L);
      m.write(0, bytes, 0, bytes.length);
      m.setByte(bytes.length, (byte) 0);
      type = TYPE_TEXT;
      number = 0;
      text = m;
      return m;
    }

    public static class ByReference extends Value implements Structure.ByReference {}
  }

  /** A zero-terminated UTF-8 text. */
  static String utf8(Pointer p) {
    return p.getString(0, StandardCharsets.UTF_8.name());
  }

  /** Runs on the control's host thread, one event at a time; args (argc of
   * them) live only during the call. */
  interface EventCallback extends Callback {
    void invoke(Pointer user, int dispid, Pointer name, Pointer args, SizeT argc);
  }

  void kvq_value_clear(Value value);

  Pointer kvq_create();
  void kvq_destroy(Pointer control);

  int kvq_invoke(Pointer control, String method, Value[] args, SizeT argc, Value result);
  int kvq_invoke_id(Pointer control, int dispid, Value[] args, SizeT argc, Value result);
  int kvq_invoke_ex(Pointer control, int dispid, Value[] args, SizeT argc, Value result,
                    IntByReference argError);

  int kvq_set_event_callback(Pointer control, EventCallback callback, Pointer user);

  SizeT kvq_method_count();
  int kvq_method_dispid(SizeT method);
  String kvq_method_name(SizeT method);
  int kvq_method_result_type(SizeT method);
  String kvq_method_event(SizeT method);
  SizeT kvq_method_param_count(SizeT method);
  String kvq_method_param_name(SizeT method, SizeT param);
  int kvq_method_param_type(SizeT method, SizeT param);
  SizeT kvq_method_find(String name);
  SizeT kvq_method_find_id(int dispid);

  SizeT kvq_event_count();
  int kvq_event_dispid(SizeT event);
  String kvq_event_name(SizeT event);
  SizeT kvq_event_arg_count(SizeT event);
  String kvq_event_arg_name(SizeT event, SizeT arg);
  int kvq_event_arg_type(SizeT event, SizeT arg);
  SizeT kvq_event_find(String name);
  SizeT kvq_event_find_id(int dispid);

  String kvq_error_text(int code, String language);
  String kvq_version();
}
