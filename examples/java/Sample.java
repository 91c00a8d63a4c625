// The counter terminal's control from Java, through JNA.
//
//   java -cp /usr/share/java/jna.jar:. Sample [--cancel] PDF [XML]
//
// Reads the terminal's serial number (a synchronous call), then has the
// customer sign PDF (an asynchronous operation: DoKVQ_StartSign returns at
// once, its outcome arrives later as the event OnAfterKVQ_StartSign). The pen
// trajectory is written to XML (default: PDF.xml).
//
// With --cancel, the first signing is cancelled while the customer is asked
// to sign (a cancelled operation fires no event), and a second signing shows
// that the terminal is ready again.
//
// The control reads config.ini from KVQ_MODULE_DIR (mode and terminal
// address); KVQ_LIBRARY names libKVQ.so.1 when it is neither on the loader's
// path nor in /usr/lib/kvq. Exit status: 0 done, 1 the terminal or the
// control failed (the reason is on stderr), 2 usage error.

import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

public final class Sample {
  static final int SIGN_TIMEOUT_S = 30; // how long the terminal waits for the customer
  static final int EVENT_MARGIN_S = 15; // and how much longer the sample waits for the event

  static final class Failed extends Exception {
    private static final long serialVersionUID = 1L;

    Failed(String message) { super(message); }
  }

  /** One event as the sample keeps it: the callback's values are gone after it returns. */
  record Event(String name, int code, int signedPdfLength) {}

  final KvqLibrary lib;
  final Pointer control;
  final BlockingQueue<Event> events = new LinkedBlockingQueue<>();
  // The library calls this object from its host thread while it is set, so it
  // is held here for the control's whole life (JNA frees a collected one).
  final KvqLibrary.EventCallback callback = (user, dispid, name, args, argc) -> {
    String event = KvqLibrary.utf8(name);
    if (!event.equals("OnAfterKVQ_StartSign") || argc.intValue() < 2) return;
    KvqLibrary.Value[] values =
        (KvqLibrary.Value[]) new KvqLibrary.Value(args).toArray(argc.intValue());
    String signedPdf = values[1].text();
    events.add(new Event(event, values[0].number, signedPdf == null ? 0 : signedPdf.length()));
  };

  Sample(KvqLibrary lib, Pointer control) {
    this.lib = lib;
    this.control = control;
  }

  String text(int code) { return lib.kvq_error_text(code, "en"); }

  /** Invokes a method with Integer and String arguments; returns its result
   * (Integer, String or null). */
  Object invoke(String method, Object... args) throws Failed {
    KvqLibrary.Value[] values = null;
    List<Memory> texts = new ArrayList<>(); // alive until the call returned
    if (args.length > 0) {
      values = (KvqLibrary.Value[]) new KvqLibrary.Value().toArray(args.length);
      for (int i = 0; i < args.length; ++i) {
        if (args[i] instanceof Integer n) values[i].setLong(n);
        else texts.add(values[i].setText((String) args[i]));
      }
    }
    KvqLibrary.Value.ByReference result = new KvqLibrary.Value.ByReference();
    int status = lib.kvq_invoke(control, method, values, new KvqLibrary.SizeT(args.length), result);
    if (status != KvqLibrary.KVQ_OK)
      throw new Failed(method + " could not be invoked: " + text(status));
    try {
      if (result.type == KvqLibrary.TYPE_LONG) return result.number;
      return result.text();
    } finally {
      lib.kvq_value_clear(result);
      texts.clear();
    }
  }

  void startSigning(String pdf, String xml, String label) throws Failed {
    // The signature goes on page 1 at (100, 100); the terminal speaks the text.
    int ret = (Integer) invoke("DoKVQ_StartSign", pdf, xml, "1,100,100", "请签名", SIGN_TIMEOUT_S);
    System.out.printf("%s: DoKVQ_StartSign returned %d (%s)%n", label, ret, text(ret));
    if (ret != 0) throw new Failed("the signing did not start: " + text(ret));
  }

  void expectSigned(String xml) throws Failed, InterruptedException {
    Event e = events.poll(SIGN_TIMEOUT_S + EVENT_MARGIN_S, TimeUnit.SECONDS);
    if (e == null)
      throw new Failed("no OnAfterKVQ_StartSign within " + (SIGN_TIMEOUT_S + EVENT_MARGIN_S)
                       + " s");
    System.out.printf("event %s: code %d (%s)%n", e.name(), e.code(), text(e.code()));
    if (e.code() != 0) throw new Failed("the signing failed: " + text(e.code()));
    System.out.printf("signed PDF: %d characters of Base64; trajectory in %s%n",
                      e.signedPdfLength(), xml);
  }

  void run(String pdf, String xml, boolean cancel) throws Failed, InterruptedException {
    String serial = (String) invoke("KVQ_GetSN");
    if (serial == null || serial.isEmpty())
      throw new Failed("no serial number: the terminal did not answer "
                       + "(is it on, and does config.ini in KVQ_MODULE_DIR name it?)");
    System.out.println("serial number: " + serial);

    if (cancel) {
      startSigning(pdf, xml, "signing to cancel");
      // The customer is being asked to sign; the teller cancels. The call
      // returns once the terminal has ended the signing.
      int ret = (Integer) invoke("KVQ_CancelOperate");
      System.out.printf("KVQ_CancelOperate returned %d (%s)%n", ret, text(ret));
      if (ret != 0) throw new Failed("the cancel failed: " + text(ret));
      if (!events.isEmpty())
        throw new Failed("an event arrived for the signing to cancel: it ended before the cancel,"
                         + " or the cancel did not stop it");
    }
    startSigning(pdf, xml, cancel ? "next signing" : "signing");
    // Events arrive in order: an event of the cancelled signing would be the
    // first one, before the next signing's customer has even signed.
    expectSigned(xml);
    if (cancel) System.out.println("the cancelled signing fired no event");
  }

  public static void main(String[] argv) throws InterruptedException {
    int i = 0;
    boolean cancel = false;
    if (i < argv.length && argv[i].equals("--cancel")) {
      cancel = true;
      ++i;
    }
    int rest = argv.length - i;
    if (rest < 1 || rest > 2 || argv[i].startsWith("-")) {
      System.err.println("usage: Sample [--cancel] PDF [XML]");
      System.exit(2);
    }
    String pdf = argv[i];
    String xml = rest == 2 ? argv[i + 1] : pdf + ".xml";

    KvqLibrary lib;
    try {
      // JNA looks functions up at their first call: the version is the first.
      lib = KvqLibrary.load();
      System.out.println("library " + lib.kvq_version());
    } catch (UnsatisfiedLinkError e) {
      System.err.println("Sample: cannot load the control library (set KVQ_LIBRARY to its path): "
                         + e.getMessage());
      System.exit(1);
      return;
    }
    Pointer control = lib.kvq_create();
    if (control == null) {
      System.err.println("Sample: the control could not be created");
      System.exit(1);
    }
    Sample sample = new Sample(lib, control);
    lib.kvq_set_event_callback(control, sample.callback, null);
    int rc = 0;
    try {
      sample.run(pdf, xml, cancel);
    } catch (Failed e) {
      System.err.println("Sample: " + e.getMessage());
      rc = 1;
    } finally {
      // Removed first: once this returns the callback is no longer running.
      lib.kvq_set_event_callback(control, null, null);
      lib.kvq_destroy(control);
    }
    System.exit(rc);
  }
}
