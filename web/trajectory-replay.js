// Replays a signature's pen trajectory in a canvas the way the teller's
// replay dialog does: the same reading of the trajectory XML, the same
// smoothed curve with pressure-dependent width and tapering tails, and the
// recorded timing between samples.
//
//   const t = parseTrajectory(xmlText);
//   drawFinished(canvas, t);                 // the whole signature at once
//   const r = replay(canvas, t, { onFed });  // stroke by stroke; r.stop(), await r.done

export const BACKGROUND = "#e3e3e3";
const DEFAULT_W = 600;
const DEFAULT_H = 300;
const MAX_SIDE = 4096;
const MAX_COORD = 1e6;
const MAX_PRESSURE = 1000;
const f32 = Math.fround;  // the dialog keeps positions in single precision

// Leading blanks, a sign, digits: "12px" is 12, "abc" is 0.
function leadingInteger(text) {
  const m = /^\s*([+-]?\d+)/.exec(text || "");
  return m ? Number(m[1]) : 0;
}

// The longest decimal number at the start; nothing readable gives 0.
function leadingDecimal(text) {
  const m = /^\s*\+?(-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)/.exec(text || "");
  const v = m ? Number(m[1]) : 0;
  return Number.isFinite(v) ? v : 0;
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// { width, height, samples: [{ x, y, pressure, t }] } in document order;
// null when the text is not well-formed XML.
export function parseTrajectory(xml) {
  const doc = new DOMParser().parseFromString(xml || "", "application/xml");
  if (doc.getElementsByTagName("parsererror").length) return null;
  const out = { width: 0, height: 0, samples: [] };
  const root = [...doc.children].find((e) => e.tagName === "ArrayOfPS");
  if (!root) return out;
  const size = root.getAttribute("xmlns:xsi") || "";
  const comma = size.indexOf(",");
  out.width = leadingInteger(comma < 0 ? size : size.slice(0, comma));
  out.height = comma < 0 ? 0 : leadingInteger(size.slice(comma + 1));
  for (const ps of root.children) {
    if (ps.tagName !== "Ps") continue;
    const act = ps.getAttribute("act");
    const penUp = act === "0" || act === "1";
    const parameters = [...ps.children].find((e) => e.tagName === "parameters");
    if (!parameters) continue;
    for (const pif of parameters.children) {
      if (pif.tagName !== "pif") continue;
      const p = clamp(leadingDecimal(pif.getAttribute("p")) * 10, 0, MAX_PRESSURE);
      out.samples.push({
        x: clamp(leadingDecimal(pif.getAttribute("x")), -MAX_COORD, MAX_COORD),
        y: clamp(leadingDecimal(pif.getAttribute("y")), -MAX_COORD, MAX_COORD),
        pressure: penUp ? 0 : Math.trunc(p),
        t: clamp(leadingInteger(pif.getAttribute("t")), -1e12, 1e12),
      });
    }
  }
  return out;
}

// The drawing area: the signing area, the default when it has no size.
export function areaFor(t) {
  if (!(t.width > 0 && t.height > 0)) return { width: DEFAULT_W, height: DEFAULT_H };
  return { width: Math.min(t.width, MAX_SIDE), height: Math.min(t.height, MAX_SIDE) };
}

// The smoothed line: samples fed one by one, each accepted one followed by
// exactly one paintNext, which adds at most one piece.
export class StrokeDrawing {
  constructor() {
    this.points = [];
    this.controls = [];
    this.previous = { x: -1, y: 0, pressure: 0 };
    this.startCounter = 0;
    this.smoothing = 0;
    this.drawn = 0;
    this.strokeStart = 0;
    this.target = -1;
    this.previousTarget = 0;
    this.width = 0;
  }

  addPoint(x, y, pressure) {
    x = f32(x);
    y = f32(y);
    const pts = this.points;
    if (pressure === 0) {
      if (!pts.length || pts[pts.length - 1].pressure <= 0) return false;
      this.startCounter = 0;
      const up = { x, y, pressure: 0 };
      pts.push(up);
      this.controls.push(up, up);
      this.previous = { ...this.previous, x: -1 };
      this.smoothing = 0;
      return true;
    }
    if (pts.length) {
      const limit = this.startCounter < 16 ? 1 : 4;
      if (this.startCounter < 16) ++this.startCounter;
      const last = pts[pts.length - 1];
      if (Math.abs(x - last.x) < limit && Math.abs(y - last.y) < limit) return false;
    }
    ++this.smoothing;
    if (this.smoothing > 5 && pts.length % 2 === 1) {
      const last = pts[pts.length - 1];
      this.previous = { ...this.previous, x: f32((x + last.x) * 0.5), y: f32((y + last.y) * 0.5) };
    }
    const sample = { x, y, pressure };
    pts.push(this.previous.x >= 0 ? this.previous : sample);
    this.previous = sample;
    if (pts.length >= 3) this.appendControls();
    return true;
  }

  appendControls() {
    const n = this.points.length;
    const [p0, p1, p2] = [this.points[n - 3], this.points[n - 2], this.points[n - 1]];
    const m1 = { x: f32(p1.x + 0.5 * (p0.x - p1.x)), y: f32(p1.y + 0.5 * (p0.y - p1.y)) };
    const m2 = { x: f32(p1.x + 0.5 * (p2.x - p1.x)), y: f32(p1.y + 0.5 * (p2.y - p1.y)) };
    const len = (a, b) => Math.hypot(Math.trunc(Math.abs(a.x - b.x)), Math.trunc(Math.abs(a.y - b.y)));
    const l1 = len(p0, p1);
    const l2 = len(p2, p1);
    const k = f32(l1 / (l1 + l2 + 0.0001));
    const mk = { x: m1.x + k * (m2.x - m1.x), y: m1.y + k * (m2.y - m1.y) };
    const ox = p1.x - mk.x;
    const oy = p1.y - mk.y;
    this.controls.push({ x: f32(m1.x + ox), y: f32(m1.y + oy) }, { x: f32(m2.x + ox), y: f32(m2.y + oy) });
  }

  // Returns true when a piece was drawn.
  paintNext(g) {
    const pts = this.points;
    const n = pts.length;
    const d = this.drawn;
    if (n === 0 || d > n - 2) return false;
    g.save();
    g.strokeStyle = "#000";
    g.lineCap = "round";
    g.lineJoin = "round";
    const segment = (w, a, b) => {
      g.lineWidth = Math.max(1, w);
      g.beginPath();
      g.moveTo(a.x, a.y);
      g.lineTo(b.x, b.y);
      g.stroke();
    };
    let drew = false;
    const last = pts[n - 1];
    if (last.pressure !== 0) {
      let width = 1;
      if (this.target <= 0) {
        this.target = last.pressure;
        this.previousTarget = 0;
      } else if (d % 5 === 0) {
        this.previousTarget = this.target;
        width = Math.trunc(this.target);
        this.target = last.pressure;
      } else {
        width = Math.trunc(f32(((d % 5) * (this.target - this.previousTarget)) / 5 + this.previousTarget));
      }
      this.width = width;
      const gap = d - this.strokeStart;
      const left = 2 * d - 5;
      if (gap >= 3 && left + 1 < this.controls.length) {
        const [a, b, c1, c2] = [pts[d - 2], pts[d - 1], this.controls[left], this.controls[left + 1]];
        g.lineWidth = Math.max(1, width);
        g.beginPath();
        g.moveTo(a.x, a.y);
        g.bezierCurveTo(c1.x, c1.y, c2.x, c2.y, b.x, b.y);
        g.stroke();
        drew = true;
      } else if (gap === 1 || gap === 2) {
        segment(width, pts[d - 1], pts[d]);
        drew = true;
      }
      ++this.drawn;
    } else {
      const pressed = d >= 3 && n >= 3 && pts[d - 2].pressure !== 0 && pts[d - 1].pressure !== 0 &&
        pts[d].pressure !== 0;
      if (pressed) {
        const a = pts[d - 2];
        const b = pts[d];
        const step = (this.width - pts[d].pressure) / 5;
        const at = (i) => ({ x: a.x + f32(0.2 * i) * (b.x - a.x), y: a.y + f32(0.2 * i) * (b.y - a.y) });
        for (let i = 0; i < 7; ++i) segment(this.width - i * step, at(i), at(i + 1));
        drew = true;
      }
      this.drawn = n;
      this.strokeStart = n;
    }
    g.restore();
    return drew;
  }
}

function prepare(canvas, t) {
  const area = areaFor(t);
  canvas.width = area.width;
  canvas.height = area.height;
  const g = canvas.getContext("2d");
  g.fillStyle = BACKGROUND;
  g.fillRect(0, 0, area.width, area.height);
  const signing = t.width > 0 && t.height > 0 ? { width: t.width, height: t.height } : area;
  return { g, sx: area.width / signing.width, sy: area.height / signing.height, drawing: new StrokeDrawing() };
}

function feed(state, s) {
  if (!state.drawing.addPoint(s.x * state.sx, s.y * state.sy, s.pressure)) return false;
  return state.drawing.paintNext(state.g);
}

// Draws the finished signature; returns the number of pieces drawn.
export function drawFinished(canvas, t) {
  const state = prepare(canvas, t);
  let pieces = 0;
  if (t.samples.length >= 2) for (const s of t.samples) pieces += feed(state, s) ? 1 : 0;
  return pieces;
}

// Replays the trajectory at its recorded speed: sample i is fed when the
// running sum of the recorded intervals (an interval that runs backwards
// counts as 0) has passed since the first. { stop(), done: Promise<number of
// samples fed> }.
export function replay(canvas, t, { onFed } = {}) {
  const state = prepare(canvas, t);
  const samples = t.samples.length >= 2 ? t.samples : [];
  const offsets = [0];
  for (let k = 1; k < samples.length; ++k) {
    offsets.push(offsets[k - 1] + Math.max(0, samples[k].t - samples[k - 1].t));
  }
  let i = 0;
  let timer = null;
  let finish;
  const done = new Promise((resolve) => { finish = resolve; });
  const start = performance.now();
  const next = () => {
    timer = null;
    while (i < samples.length) {
      const wait = start + offsets[i] - performance.now();
      if (wait > 0) {
        timer = setTimeout(next, wait);
        return;
      }
      const drew = feed(state, samples[i]);
      if (onFed) onFed(i, drew);
      ++i;
    }
    finish(i);
  };
  next();
  return {
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      finish(i);
    },
    done,
  };
}
