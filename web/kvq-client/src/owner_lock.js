// One page of a browser profile owns the terminal at a time. The terminal
// runs one operation at once and answers any other "busy" (-7), so a second
// tab that talked to it would only collect unexplained refusals; instead it
// learns at once that another page has the terminal, and gets it when that
// page closes (or takes it over on the teller's word).
//
// Web Locks do this natively and let go when a page goes away. Where they
// are missing (pages that are no secure context) pages of the same origin
// agree over a BroadcastChannel instead.
//
// Both kinds offer:
//   tryTake()  -> Promise<boolean>  the lock when nobody holds it
//   wait()     -> Promise<boolean>  the lock once its holder lets go (false when given up)
//   steal()    -> Promise<void>     the lock now; the holder's onLost runs
//   release()                      lets go, gives up a wait()
// and call onLost() when another page took the lock away.

export function ownerLock(name, { locks, BroadcastChannel: Channel, onLost, probeMs = 300 } = {}) {
  if (locks && typeof locks.request === "function") return webLock(locks, name, onLost);
  if (typeof Channel === "function") return channelLock(Channel, name, onLost, probeMs);
  return null;
}

function webLock(locks, name, onLost) {
  let grants = 0;       // numbers the requests
  let held = 0;         // the number of the grant held now; 0 while none is
  let letGo = null;     // ends the held grant's callback
  let waiting = null;   // AbortController of a request waiting in line

  const request = (options) => new Promise((granted) => {
    const mine = ++grants;
    locks.request(name, options, (lock) => {
      if (!lock) {
        granted(false);
        return undefined;
      }
      held = mine;
      granted(true);
      return new Promise((resolve) => { letGo = resolve; });
    }).then(() => {
      if (held === mine) held = 0;
    }, () => {
      // Stolen while held, or a wait given up: only the first is a loss.
      if (held === mine) {
        held = 0;
        letGo = null;
        onLost?.();
      }
      granted(false);
    });
  });

  const stopWaiting = () => {
    waiting?.abort();
    waiting = null;
  };

  return {
    tryTake: () => request({ ifAvailable: true }),
    wait() {
      stopWaiting();
      waiting = new AbortController();
      return request({ signal: waiting.signal });
    },
    steal() {
      stopWaiting();
      return request({ steal: true }).then(() => undefined);
    },
    release() {
      stopWaiting();
      held = 0;
      letGo?.();
      letGo = null;
    },
  };
}

function channelLock(Channel, name, onLost, probeMs) {
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  let channel = null;
  let held = false;
  let claim = null;   // { fail, timer } while this page asks whether the lock is free
  let waiter = null;  // { done, timer } while this page waits for its holder
  const RETRY_MS = 1000;  // a holder that vanished without a word (a crashed tab)

  const post = (kind) => channel.postMessage({ kind, id });
  const open = () => {
    if (channel) return;
    channel = new Channel(`kvq-owner:${name}`);
    channel.onmessage = ({ data }) => {
      if (!data || data.id === id) return;
      if (data.kind === "claim") {
        if (held) post("held");
        // Two pages asking at once: the smaller id wins, and says so.
        else if (claim && id < data.id) post("claim");
        else if (claim) claim.fail();
      } else if (data.kind === "held") {
        claim?.fail();
      } else if (data.kind === "steal") {
        claim?.fail();
        if (held) {
          held = false;
          onLost?.();
        }
      } else if (data.kind === "release" && waiter) {
        attempt();
      }
    };
  };
  const close = () => {
    if (held || claim || waiter) return;
    channel?.close();
    channel = null;
  };

  const tryTake = () => {
    if (held) return Promise.resolve(true);
    open();
    return new Promise((resolve) => {
      const finish = (won) => {
        clearTimeout(timer);
        claim = null;
        held = won;
        resolve(won);
      };
      const timer = setTimeout(() => finish(true), probeMs);
      claim = { fail: () => finish(false) };
      post("claim");
    });
  };

  // One more try of a waiting page; the wait ends when it wins.
  const attempt = async () => {
    const current = waiter;
    if (!current || claim) return;
    clearTimeout(current.timer);
    const won = await tryTake();
    if (waiter !== current) {
      if (won) release();
      return;
    }
    if (won) {
      waiter = null;
      current.done(true);
    } else {
      current.timer = setTimeout(attempt, RETRY_MS);
    }
  };

  const release = () => {
    if (waiter) {
      clearTimeout(waiter.timer);
      waiter.done(false);
      waiter = null;
    }
    if (held) {
      held = false;
      post("release");
    }
    close();
  };

  return {
    tryTake: () => tryTake().then((won) => {
      close();
      return won;
    }),
    wait() {
      if (held) return Promise.resolve(true);
      open();
      return new Promise((done) => {
        waiter = { done, timer: setTimeout(attempt, RETRY_MS) };
      });
    },
    steal() {
      if (waiter) {
        clearTimeout(waiter.timer);
        waiter.done(false);
        waiter = null;
      }
      open();
      held = true;
      post("steal");
      return Promise.resolve();
    },
    release,
  };
}
