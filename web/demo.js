// The teller demo: device information, a tip on the terminal, a whole
// signing with the signed document, the signature picture and the trajectory,
// a name signed into a box, the ID card with its composed faces, a face
// check, a fingerprint read, the keyboard and the evaluator.
import { connect, base64FromBytes, bytesFromBase64 } from "./kvq-client/src/client.js";
import { samplePdf } from "./sample-pdf.js";
import { parseTrajectory, drawFinished, replay } from "./trajectory-replay.js";

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const url = params.get("ws") || "ws://127.0.0.1:1919";
$("endpoint").textContent = url;

// The page's language (zh-CN) is the client's: its errors and the meaning
// of every code come in Chinese.
const kvq = connect(url);
const status = $("status");
const STATUS_TEXTS = { connecting: "正在连接…", open: "已连接", reconnecting: "连接断开, 正在重新连接…",
  "in-use": kvq.describe("in-use"), closed: "已关闭" };
kvq.addEventListener("state", (e) => {
  const { state } = e.detail;
  status.dataset.state = state;
  status.textContent = STATUS_TEXTS[state] ?? state;
  $("btn-take-over").hidden = state !== "in-use";
});
kvq.addEventListener("takenover", () => log("终端已被另一个页面接管"));
kvq.addEventListener("message", (e) => log("← (unrequested) " + JSON.stringify(e.detail)));
kvq.addEventListener("late", (e) => log("← (late, dropped) " + JSON.stringify(e.detail)));
$("btn-take-over").addEventListener("click", () => kvq.takeOver());

function log(line) {
  const div = $("log");
  div.textContent += line.slice(0, 300) + (line.length > 300 ? "…" : "") + "\n";
  div.scrollTop = div.scrollHeight;
}

function show(id, text, ok) {
  const el = $(id);
  el.textContent = text;
  el.classList.toggle("bad", !ok);
  el.dataset.ok = ok ? "1" : "0";
}

async function command(type, members = {}, options = {}) {
  log(`→ ${JSON.stringify({ type, ...members }).slice(0, 200)}`);
  const answer = await kvq.call(type, members, options);
  log(`← ${JSON.stringify(answer)}`);
  return answer;
}

// "签名失败：终端忙(另一个操作正在等待终端)或应答有误 (ret -7)"
function failure(what, ret) {
  return `${what}失败：${kvq.describe(ret)} (ret ${ret})`;
}

// A call that ended without an answer: the client's own sentence.
function trouble(error) {
  return error && error.zh ? error.message : String(error);
}

$("btn-info").addEventListener("click", async () => {
  try {
    const ver = await command(0);
    const sn = await command(39);
    $("version").textContent = ver.version || "—";
    $("serial").textContent = sn.deviceSerial || "—";
    const bad = ver.ret !== 0 ? ["读取版本", ver.ret] : sn.ret !== 0 ? ["读取序列号", sn.ret] : null;
    show("info-result", bad ? failure(...bad) : "设备正常", !bad);
  } catch (error) {
    show("info-result", trouble(error), false);
  }
});

// A small teller photo drawn on the spot (JPEG, Base64).
function tellerPhoto(name) {
  const canvas = document.createElement("canvas");
  canvas.width = 120;
  canvas.height = 150;
  const g = canvas.getContext("2d");
  const grad = g.createLinearGradient(0, 0, 0, 150);
  grad.addColorStop(0, "#9ec5e8");
  grad.addColorStop(1, "#1f4e79");
  g.fillStyle = grad;
  g.fillRect(0, 0, 120, 150);
  g.fillStyle = "#f1d2b6";
  g.beginPath(); g.arc(60, 58, 30, 0, Math.PI * 2); g.fill();
  g.fillStyle = "#fff";
  g.font = "16px sans-serif";
  g.textAlign = "center";
  g.fillText(name, 60, 135);
  return canvas.toDataURL("image/jpeg", 0.92).split(",")[1];
}

$("btn-tip").addEventListener("click", async () => {
  const name = $("teller-name").value;
  try {
    const r = await command(1, { TellerName: name, TellerNo: $("teller-no").value, TellerPhoto: tellerPhoto(name) });
    show("tip-result", r.ret === 0 ? "已在终端显示" : failure("显示", r.ret), r.ret === 0);
  } catch (error) {
    show("tip-result", trouble(error), false);
  }
});

async function documentBase64() {
  const file = $("pdf-file").files[0];
  const bytes = file ? new Uint8Array(await file.arrayBuffer()) : samplePdf();
  return base64FromBytes(bytes);
}

$("btn-sign").addEventListener("click", async () => {
  show("sign-result", "等待客户签名…", true);
  try {
    const r = await command(3, {
      PDFPath: await documentBase64(),  // longer than 1024 characters: the document itself
      XmlPath: "",
      Location: $("location").value,
      Retain: $("voice").value,
      Timeout: 120,
    });
    if (r.ret !== 0) {
      show("sign-result", failure("签名", r.ret), false);
      return;
    }
    const pdf = new Blob([bytesFromBase64(r.SignPdfBase64)], { type: "application/pdf" });
    $("document").src = URL.createObjectURL(pdf);
    showPicture("signature", "image/png", r.SignNameBase64);
    $("xml").textContent = r.XML;
    showTrajectory(r.XML);
    show("sign-result", `签名完成：文档 ${pdf.size} 字节`, true);
  } catch (error) {
    show("sign-result", trouble(error), false);
  }
});

// A cancel that worked ends the signing's call, which then says so; only a
// cancel that failed has something to tell here.
async function cancel(resultId) {
  try {
    const r = await kvq.cancel();
    if (r.ret !== 0) show(resultId, failure("取消", r.ret), false);
  } catch (error) {
    show(resultId, trouble(error), false);
  }
}

$("btn-cancel").addEventListener("click", () => cancel("sign-result"));

// ---- Signature replay: the trajectory drawn as the teller's replay dialog
// draws it, finished at once and, on request, stroke by stroke at the speed
// it was written.
let lastTrajectory = null;
let running = null;

function showTrajectory(xml) {
  lastTrajectory = parseTrajectory(xml);
  const canvas = $("trajectory");
  if (!lastTrajectory) {
    canvas.dataset.segments = "0";
    return;
  }
  canvas.dataset.segments = String(drawFinished(canvas, lastTrajectory));
  $("btn-replay").disabled = false;
}

$("btn-replay").addEventListener("click", () => {
  if (!lastTrajectory) return;
  if (running) running.stop();
  const canvas = $("trajectory");
  canvas.dataset.fed = "0";
  canvas.dataset.replayed = "0";
  const r = replay(canvas, lastTrajectory, { onFed: (i) => { canvas.dataset.fed = String(i + 1); } });
  running = r;
  r.done.then(() => {
    if (running === r) canvas.dataset.replayed = "1";
  });
});

// ---- name signing: the customer writes a name into a box on the terminal.
// The service hands back the picture; the trajectory goes to a file on the
// teller's PC, which the page then reads back as Base64 (command 23).
const NAME_XML = "C:\\Users\\Public\\KevaroNameSign.xml";

$("btn-name-sign").addEventListener("click", async () => {
  show("name-result", "等待客户签写姓名…", true);
  try {
    const r = await command(11, { XmlPath: NAME_XML });
    if (r.ret !== 0) {
      show("name-result", failure("姓名签名", r.ret), false);
      return;
    }
    showPicture("name-picture", "image/png", r.base64);
    const file = await command(23, { Filename: NAME_XML });
    if (file.ret !== 0) {
      show("name-result", failure("读取轨迹", file.ret), false);
      return;
    }
    const t = parseTrajectory(new TextDecoder().decode(bytesFromBase64(file.base64)));
    const canvas = $("name-trajectory");
    const drawn = t ? drawFinished(canvas, t) : 0;
    canvas.dataset.segments = String(drawn);
    show("name-result", `姓名签名完成：${drawn} 段笔迹`, drawn > 0);
  } catch (error) {
    show("name-result", trouble(error), false);
  }
});

$("btn-name-cancel").addEventListener("click", () => cancel("name-result"));

// The ID card: the terminal answers the chip's texts first and the whole
// card after; the texts come as progress, the whole card settles the call.
const cardFields = [["name", "姓名"], ["sex", "性别"], ["nation", "民族"], ["birth", "出生"],
  ["addr", "住址"], ["id_num", "公民身份号码"], ["depart", "签发机关"], ["validityTime", "有效期限"]];

function showPicture(id, mime, base64) {
  const img = $(id);
  img.hidden = !base64;
  if (base64) img.src = `data:${mime};base64,${base64}`;
}

function showCard(r) {
  if (r.ret !== 0) {
    show("idcard-result", failure("读取", r.ret), false);
    return;
  }
  const dl = $("idcard-record");
  dl.replaceChildren();
  for (const [key, label] of cardFields) {
    const dt = document.createElement("dt");
    const dd = document.createElement("dd");
    dt.textContent = label;
    dd.textContent = r[key] || "";
    dd.dataset.key = key;
    dl.append(dt, dd);
  }
  // Both composed faces or neither.
  showPicture("card-front", "image/bmp", r.FrontImgBase64);
  showPicture("card-back", "image/bmp", r.BackImgBase64);
  show("idcard-result", r.base64_ID ? "已读取身份证" : "正在读取…", true);
}

// Results of an earlier load of this page, which the service kept for it.
kvq.addEventListener("message", (e) => {
  if (e.detail.type === 4) showCard(e.detail);
  if (e.detail.type === 5) showFace(e.detail);
});

$("btn-idcard").addEventListener("click", async () => {
  show("idcard-result", "请将身份证放在读卡区…", true);
  try {
    showCard(await command(4, {}, { onProgress: showCard }));
  } catch (error) {
    show("idcard-result", trouble(error), false);
  }
});

function showFace(r) {
  if (r.ret !== 0) {
    show("face-result", failure("核验", r.ret), false);
    return;
  }
  showPicture("face-live", "image/jpeg", r.base64_Face);
  show("face-result", r.score ? `${r.name} 得分 ${r.score} ${r.passFlag ? "通过" : "未通过"}`
    : `已读取 ${r.name} 的身份证，正在核验…`, true);
}

$("btn-face").addEventListener("click", async () => {
  show("face-result", "请客户正对摄像头…", true);
  try {
    showFace(await command(5, {}, { onProgress: showFace }));
  } catch (error) {
    show("face-result", trouble(error), false);
  }
});

$("btn-finger").addEventListener("click", async () => {
  show("face-result", "请按指纹…", true);
  try {
    const r = await command(51, { TimeOut: 30 });
    showPicture("finger-picture", "image/png", r.ret === 0 ? r.Fingerprint_Base64 : "");
    show("face-result", r.ret === 0 ? `指纹质量 ${r.FingerQuality}` : failure("读取指纹", r.ret), r.ret === 0);
  } catch (error) {
    show("face-result", trouble(error), false);
  }
});

// ---- keyboard and evaluator: each waits for the customer on the terminal;
// the result message carries the keyed text or the level pressed.
function setupKeyboardAndEvaluator() {
  $("btn-keyboard").addEventListener("click", async () => {
    show("kb-result", "等待客户输入…", true);
    try {
      const r = await command(21, { TimeOut: 60, numType: Number($("kb-kind").value) });
      $("kb-text").textContent = r.ret === 0 ? r.iDisplayResult : "—";
      show("kb-result", r.ret === 0 ? "客户已输入" : failure("输入", r.ret), r.ret === 0);
    } catch (error) {
      show("kb-result", trouble(error), false);
    }
  });
  $("btn-evaluate").addEventListener("click", async () => {
    show("ev-result", "等待客户评价…", true);
    const name = $("ev-name").value;
    try {
      const r = await command(10, {
        TellerName: name,
        TellerNo: $("ev-no").value,
        TellerPhoto: tellerPhoto(name),  // longer than 1024 characters: the picture itself
        Timeout: 60,
      });
      $("ev-level").textContent = r.ret === 0 ? String(r.EvaluatorLevel) : "—";
      show("ev-result", r.ret === 0 ? "客户已评价" : failure("评价", r.ret), r.ret === 0);
    } catch (error) {
      show("ev-result", trouble(error), false);
    }
  });
}
setupKeyboardAndEvaluator();

// ---- the document camera: the preview's frames arrive as data messages
// (type 270) while it runs; a single frame comes as the result of type 58.
function setupCamera() {
  const live = $("camera-live");
  kvq.addEventListener("data", (e) => {
    if (!e.detail.data) return;
    live.src = `data:image/jpeg;base64,${e.detail.data}`;
    live.hidden = false;
    live.dataset.frames = String(Number(live.dataset.frames) + 1);
  });
  $("btn-preview-start").addEventListener("click", async () => {
    live.dataset.frames = "0";
    try {
      const r = await command(27, { MyType: 1 });
      show("camera-result", r.ret === 0 ? "预览中" : failure("预览", r.ret), r.ret === 0);
    } catch (error) {
      show("camera-result", trouble(error), false);
    }
  });
  $("btn-preview-stop").addEventListener("click", async () => {
    try {
      const r = await command(28, { MyType: 1 });
      show("camera-result", r.ret === 0 ? "预览已停止" : failure("停止预览", r.ret), r.ret === 0);
    } catch (error) {
      show("camera-result", trouble(error), false);
    }
  });
  $("btn-take-frame").addEventListener("click", async () => {
    try {
      const r = await command(58, { IsAutoCut: 0, Index: 0 });
      showPicture("camera-frame", "image/jpeg", r.ret === 0 ? r.FrameBase64 : "");
      show("camera-result", r.ret === 0 ? "已拍照" : failure("拍照", r.ret), r.ret === 0);
    } catch (error) {
      show("camera-result", trouble(error), false);
    }
  });
}
setupCamera();

// For the browser tests: the client, and the document a signing sends.
window.kvqDemo = { kvq, opens: () => kvq.opens, documentBase64 };
