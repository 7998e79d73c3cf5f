// The phone page's main path in each browser engine a phone runs: Blink (Chromium), Gecko
// (Firefox ESR) and WebKit (WebKitGTK, the engine of every iPhone browser). Each has a fake
// microphone and plays into a null sound sink; Firefox and WebKit get a private PulseAudio,
// because without a sound server they never start an AudioContext. Start, the microphone
// reaching the session, playback, an interruption, stop; then a live session's captions and the
// held operation's card, with a 390 px screenshot kept as telefon_<engine>.png.
//
//   node motorlar.mjs --motor chromium|firefox|webkit --sunucu <telefon_e2e_sunucu> --web <app/web>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const arg = (ad) => {
  const i = process.argv.indexOf(ad);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`${ad} gerekli`);
  return process.argv[i + 1];
};
const MOTOR = arg('--motor');
const SUNUCU = arg('--sunucu');
const WEB = arg('--web');
const TOKEN = 'e2e-token';
const GENISLIK = 390, YUKSEKLIK = 844;
const BURASI = path.dirname(fileURLToPath(import.meta.url));

const uyu = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.log(`# ${MOTOR}:`, ...a);

const bekci = setTimeout(() => {
  console.error(`${MOTOR}: süre aşıldı`);
  process.exit(1);
}, 90_000);
bekci.unref();

const is = fs.mkdtempSync(path.join(os.tmpdir(), `ostrevo-${MOTOR}-`));
const temizlikler = [];

// --- a private sound server with a null sink -------------------------------------------------
function sesSunucusu() {
  const d = path.join(is, 'pulse');
  fs.mkdirSync(d, { mode: 0o700 });
  const ortam = { ...process.env, XDG_RUNTIME_DIR: d };
  execFileSync('pulseaudio', ['--daemonize=yes', '--exit-idle-time=-1', '-n', '--load=module-null-sink sink_name=bos',
    '--load=module-native-protocol-unix'], { env: ortam, stdio: 'ignore' });
  temizlikler.push(() => execFileSync('pulseaudio', ['--kill'], { env: ortam, stdio: 'ignore' }));
  return `unix:${d}/pulse/native`;
}

// --- engines: git(url), js(expression) → value, tikla(selector), ekran(png), kapat() ------------
async function puppeteerMotoru(secenek) {
  const tarayici = await puppeteer.launch({ headless: true, ...secenek });
  const sayfa = await tarayici.newPage();
  await sayfa.setViewport({ width: GENISLIK, height: YUKSEKLIK });
  const hatalar = [];
  sayfa.on('pageerror', (e) => hatalar.push(String(e)));
  return {
    hatalar,
    git: (url) => sayfa.goto(url),
    js: (ifade) => sayfa.evaluate(ifade),
    tikla: (secici) => sayfa.click(secici),
    ekran: (yol) => sayfa.screenshot({ path: yol }),
    kapat: () => tarayici.close(),
  };
}

function chromium() {
  return puppeteerMotoru({
    browser: 'chrome',
    executablePath: process.env.OSTREVO_CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    ],
  });
}

function firefox() {
  return puppeteerMotoru({
    browser: 'firefox',
    executablePath: process.env.OSTREVO_FIREFOX || '/usr/bin/firefox-esr',
    env: { ...process.env, PULSE_SERVER: sesSunucusu() },
    extraPrefsFirefox: {
      'media.navigator.streams.fake': true,
      'media.navigator.permission.disabled': true,
      'media.autoplay.default': 0,
    },
  });
}

// WebKitGTK through Python's GObject bindings, one JSON line per command.
async function webkit() {
  const surec = spawn('xvfb-run', ['-a', '/usr/bin/python3', path.join(BURASI, 'webkit_surucu.py')], {
    env: { ...process.env, PULSE_SERVER: sesSunucusu() }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const bekleyen = new Map();
  let no = 0;
  readline.createInterface({ input: surec.stdout }).on('line', (satir) => {
    let y;
    try { y = JSON.parse(satir); } catch { return; }
    const b = bekleyen.get(y.no);
    if (!b) return;
    bekleyen.delete(y.no);
    if ('hata' in y) b.reddet(new Error(`webkit: ${y.hata}`)); else b.coz(y.deger);
  });
  const gonder = (komut) => new Promise((coz, reddet) => {
    const n = ++no;
    bekleyen.set(n, { coz, reddet });
    surec.stdin.write(JSON.stringify({ no: n, ...komut }) + '\n');
  });
  return {
    hatalar: [],
    git: (url) => gonder({ git: url }),
    js: (ifade) => gonder({ js: ifade }),
    tikla: (secici) => gonder({ js: `document.querySelector(${JSON.stringify(secici)}).click()` }),
    ekran: (yol) => gonder({ ekran: path.resolve(yol) }),
    kapat: async () => {
      await Promise.race([gonder({ kapat: true }), uyu(3000)]);
      await Promise.race([new Promise((r) => surec.on('exit', r)), uyu(3000)]);
      surec.kill('SIGKILL');
    },
  };
}

// --- the server ---------------------------------------------------------------------------------
const satirlar = [];
const sunucu = spawn(SUNUCU, [WEB, path.join(is, 'gelen')], { stdio: ['pipe', 'pipe', 'inherit'] });
readline.createInterface({ input: sunucu.stdout }).on('line', (s) => satirlar.push(s));
temizlikler.push(async () => {
  sunucu.stdin.end('son\n');
  await Promise.race([new Promise((r) => sunucu.on('exit', r)), uyu(3000)]);
  sunucu.kill('SIGKILL');
});

async function satirBekle(kosul, ms = 10_000) {
  const bas = Date.now();
  for (;;) {
    const i = satirlar.findIndex(kosul);
    if (i >= 0) return satirlar.splice(i, 1)[0];
    if (Date.now() - bas > ms) throw new Error(`sunucudan beklenen satır gelmedi: ${kosul}`);
    await uyu(10);
  }
}
const komut = (m) => {
  satirlar.length = 0;
  sunucu.stdin.write(m + '\n');
};

// --- the scenario -------------------------------------------------------------------------------
let motor;
const sayac = () => motor.js('({...window.ostrevo})');
async function bekle(ifade, ms = 10_000) {
  const bas = Date.now();
  for (;;) {
    if (await motor.js(ifade)) return;
    if (Date.now() - bas > ms) throw new Error(`sayfada beklenen olmadı: ${ifade}`);
    await uyu(20);
  }
}

async function senaryo() {
  const port = Number((await satirBekle((s) => s.startsWith('PORT '))).slice(5));
  const bas = Date.now();
  motor = await ({ chromium, firefox, webkit })[MOTOR]();
  await motor.git(`http://127.0.0.1:${port}/telefon?t=${TOKEN}`);
  await motor.js('window.ostrevoAyar.kartKalmaMs = 300');

  // Start: the microphone reaches the session as 16 kHz s16le in 20–100 ms messages.
  await motor.tikla('#dugme');
  await satirBekle((s) => s === 'OTURUM', 15_000);
  await bekle("window.ostrevo.durum === 'bagli'");
  const liste = path.join(is, 'gelen.txt');
  const mesajlar = () => fs.readFileSync(liste, 'utf8').trim().split('\n').filter(Boolean).map((s) => s.split(' ').map(Number));
  const basla = Date.now();
  while (!fs.existsSync(liste) || mesajlar().reduce((t, [, n]) => t + n, 0) < 64000) {
    assert.ok(Date.now() - basla < 15_000, 'mikrofondan yeterli ses gelmedi');
    await uyu(100);
  }
  const m = mesajlar();
  for (const [, n] of m) assert.ok(n % 2 === 0 && n >= 640 && n <= 3200, `mesaj uzunluğu ${n}`);
  const hiz = (m.reduce((t, [, n]) => t + n, 0) - m[0][1]) / ((m.at(-1)[0] - m[0][0]) / 1000);
  log(`mikrofon: ${m.length} mesaj, ${hiz.toFixed(0)} B/sn`);
  assert.ok(Math.abs(hiz - 32000) <= 32000 * 0.2, `bayt hızı ${hiz.toFixed(0)}`);
  const ham = fs.readFileSync(path.join(is, 'gelen.raw'));
  let enBuyuk = 0;
  for (let i = 0; i + 1 < ham.length; i += 2) enBuyuk = Math.max(enBuyuk, Math.abs(ham.readInt16LE(i)));
  log(`mikrofon en yüksek örnek ${enBuyuk}`);
  assert.ok(enBuyuk > 300, 'mikrofondan gelen ses sessiz');

  // Playback: 50 chunks of 40 ms play to their end.
  let once = await sayac();
  komut('ton 2 440');
  await satirBekle((s) => s === 'TON_BITTI');
  await bekle(`window.ostrevo.bitenParca >= ${once.planlananParca + 50}`, 5000);
  let s = await sayac();
  assert.equal(s.alinanParca - once.alinanParca, 50);
  log(`çalma: ${s.bitenParca - once.bitenParca} parça, ${s.eksikCalma - once.eksikCalma} eksik`);

  // An interruption empties the queue at once.
  once = await sayac();
  komut('ton 3 440');
  await bekle(`window.ostrevo.alinanParca >= ${once.alinanParca + 25}`, 5000);
  komut('temizle');
  await satirBekle((x) => x === 'TEMIZLENDI');
  const t0 = Date.now();
  await bekle(`window.ostrevo.temizlemeSayisi === ${once.temizlemeSayisi + 1} && window.ostrevo.kuyrukSaniye === 0`, 1000);
  log(`temizleme ${Date.now() - t0} ms içinde`);

  // Stop.
  await motor.tikla('#dugme');
  await satirBekle((x) => x === 'BITTI');
  await bekle("window.ostrevo.durum === 'durdu'");

  // A live session: captions of both sides and the held operation's card.
  komut('canli');
  await motor.tikla('#dugme');
  await satirBekle((x) => x === 'OTURUM', 15_000);
  await bekle("window.ostrevo.durum === 'bagli'");
  sunucu.stdin.write('kullanici merhaba\nasistan İyiyim, sen?\n');
  await bekle("document.querySelectorAll('#altyazilar > p.satir').length === 2");
  assert.deepEqual(await motor.js("[...document.querySelectorAll('#altyazilar .metin')].map((e) => e.textContent)"),
    ['merhaba', 'İyiyim, sen?']);
  komut(`arac not_al ${JSON.stringify({ metin: 'süt al' })}`);
  await satirBekle((x) => x === 'YANIT onay_bekliyor');
  await bekle("document.getElementById('islem').dataset.durum === 'bekliyor'");
  assert.equal(await motor.js("document.getElementById('islem-ozet').textContent"), 'Not ekle: süt al');
  assert.ok(await motor.js('document.documentElement.scrollWidth') <= GENISLIK, 'sayfa taştı');
  await uyu(300);  // the card's countdown has drawn
  await motor.ekran(`telefon_${MOTOR}.png`);

  await motor.tikla('#dugme');
  await satirBekle((x) => x === 'BITTI');
  await bekle("window.ostrevo.durum === 'durdu' && document.getElementById('islem').hidden");
  s = await sayac();
  assert.equal(s.hatalar, 0);
  assert.deepEqual(motor.hatalar, []);
  log(`tamam, ${((Date.now() - bas) / 1000).toFixed(1)} sn`);
}

let kod = 0;
try {
  await senaryo();
} catch (e) {
  console.error(e);
  kod = 1;
} finally {
  if (motor) await motor.kapat().catch(() => {});
  for (const t of temizlikler.reverse()) {
    try { await t(); } catch { /* best effort */ }
  }
  if (!process.env.OSTREVO_E2E_SAKLA) fs.rmSync(is, { recursive: true, force: true });
}
process.exit(kod);
