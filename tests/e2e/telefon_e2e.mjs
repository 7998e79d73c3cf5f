// The phone page end to end: the real page, served by the real server code, in headless Chromium
// with a fake microphone playing a Turkish speech file. The server side is telefon_e2e_sunucu,
// whose session records what arrives and plays tones on command.
//
//   node telefon_e2e.mjs --sunucu <telefon_e2e_sunucu> --web <app/web>
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const arg = (ad) => {
  const i = process.argv.indexOf(ad);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`${ad} gerekli`);
  return process.argv[i + 1];
};
const SUNUCU = arg('--sunucu');
const WEB = arg('--web');
const CHROMIUM = process.env.OSTREVO_CHROMIUM || '/usr/bin/chromium';
const TOKEN = 'e2e-token';
const KONUSMA = 'Merhaba Zevrin. Yarın sabah saat dokuzda toplantım var, bana hatırlatır mısın?';
const ONDE_SESSIZLIK = 1.0;  // the fake microphone starts at getUserMedia, before the socket opens

// The page's waits, shortened: a stable connection lives 600 ms, silence is 1.5 s, a decided
// operation's card stays 300 ms.
const AYAR = {
  ilkBeklemeMs: 100, enUzunBeklemeMs: 1000, kararliMs: 600, pingMs: 300, sessizlikMs: 1500, kartKalmaMs: 300,
};
const GENISLIK = 390;  // a small phone

const uyu = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.log('#', ...a);

// Whatever happens, the run ends: a hung browser or server fails the test instead of CI.
const bekci = setTimeout(() => {
  console.error('e2e: süre aşıldı');
  process.exit(1);
}, 150_000);
bekci.unref();

let is, sunucu, tarayici, sayfa, port;
const satirlar = [];
const sayfaHatalari = [];

function satirBekle(kosul, ms = 10_000, liste = satirlar) {
  const bas = Date.now();
  return new Promise((coz, reddet) => {
    const bak = () => {
      const i = liste.findIndex(kosul);
      if (i >= 0) return coz(liste.splice(i, 1)[0]);
      if (Date.now() - bas > ms) return reddet(new Error(`sunucudan beklenen satır gelmedi: ${kosul}`));
      setTimeout(bak, 10);
    };
    bak();
  });
}

// Lines answer the command sent after them: what an earlier step left unread is dropped.
function komut(metin) {
  satirlar.length = 0;
  sunucu.stdin.write(metin + '\n');
}

// --- signal helpers -------------------------------------------------------------------------
function s16le(tampon) {
  const n = tampon.length >> 1;
  const x = new Float64Array(n);
  for (let i = 0; i < n; i++) x[i] = tampon.readInt16LE(2 * i);
  return x;
}

function zarf(x, ornekBasina) {
  const n = Math.floor(x.length / ornekBasina);
  const e = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    let t = 0;
    for (let j = i * ornekBasina; j < (i + 1) * ornekBasina; j++) t += x[j] * x[j];
    e[i] = Math.sqrt(t / ornekBasina);
  }
  return e;
}

function pearson(a, b) {
  const n = a.length;
  let ma = 0, mb = 0;
  for (let i = 0; i < n; i++) { ma += a[i]; mb += b[i]; }
  ma /= n; mb /= n;
  let sab = 0, saa = 0, sbb = 0;
  for (let i = 0; i < n; i++) {
    const da = a[i] - ma, db = b[i] - mb;
    sab += da * db; saa += da * da; sbb += db * db;
  }
  return sab / Math.sqrt(saa * sbb || 1);
}

// The best correlation of the reference envelope with the captured one over the possible shifts.
function enIyiKorelasyon(ref, kayit) {
  let enIyi = -1, enIyiKayma = 0;
  for (let kayma = -ref.length; kayma < kayit.length; kayma++) {
    const a = [], b = [];
    for (let i = 0; i < ref.length; i++) {
      const j = i + kayma;
      if (j >= 0 && j < kayit.length) { a.push(ref[i]); b.push(kayit[j]); }
    }
    if (a.length < ref.length * 0.9) continue;
    const r = pearson(a, b);
    if (r > enIyi) { enIyi = r; enIyiKayma = kayma; }
  }
  return { r: enIyi, kayma: enIyiKayma };
}

function sesliBolum(e) {
  const esik = Math.max(...e) * 0.1;
  let bas = -1, son = -1;
  e.forEach((v, i) => { if (v > esik) { if (bas < 0) bas = i; son = i; } });
  return { bas, son };
}

function komsuKorelasyonu(x) {
  let sxy = 0, sxx = 0;
  for (let i = 0; i + 1 < x.length; i++) { sxy += x[i] * x[i + 1]; sxx += x[i] * x[i]; }
  return sxy / (sxx || 1);
}

// The page's output as the test hook recorded it: [{t, v: Float32Array}], time-ordered.
async function cikisiAl() {
  const ham = await sayfa.evaluate(() => window.__cikisAl());
  return {
    hz: ham.hz,
    bloklar: ham.bloklar.map((b) => ({ t: b.t, v: new Float32Array(Buffer.from(b.v, 'base64').buffer.slice(0)) })),
  };
}

// RMS per render quantum (128 frames) with its start time; time the hook missed is left out.
const KARE = 128;
function cikisCerceveleri(cikis) {
  const cerceveler = [];
  for (const b of cikis.bloklar) {
    const n = KARE;
    for (let i = 0; i + n <= b.v.length; i += n) {
      let t = 0;
      for (let j = i; j < i + n; j++) t += b.v[j] * b.v[j];
      cerceveler.push({ t: b.t + i / cikis.hz, rms: Math.sqrt(t / n), v: b.v.subarray(i, i + n) });
    }
  }
  return cerceveler.sort((a, b) => a.t - b.t);
}

const sayac = () => sayfa.evaluate(() => ({ ...window.ostrevo }));
const durumYazisi = () => sayfa.textContent('#durum');
const dugmeYazisi = () => sayfa.textContent('#dugme');
const durumBekle = (durum, ms = 10_000) =>
  sayfa.waitForFunction((d) => window.ostrevo.durum === d, durum, { timeout: ms });
const oturumSayisi = () => satirlar.filter((s) => s === 'OTURUM').length;

// Starts the page if it is stopped and waits for the server's session.
async function baslat() {
  if ((await dugmeYazisi()) === 'Başlat') {
    await sayfa.click('#dugme');
    await satirBekle((s) => s === 'OTURUM');
  }
  await durumBekle('bagli');
}

// The page is stopped: button, state and microphone, and it does not come back on its own.
async function durduMu(durum, metin) {
  await durumBekle(durum);
  assert.equal(await durumYazisi(), metin);
  assert.equal(await dugmeYazisi(), 'Başlat');
  const mikrofonlar = await sayfa.evaluate(() => window.__akislar.at(-1).getTracks().map((t) => t.readyState));
  assert.deepEqual(mikrofonlar, ['ended'], 'mikrofon açık kaldı');
  const once = await sayac();
  await uyu(1000);
  const s = await sayac();
  assert.equal(s.baglanmaDenemesi, once.baglanmaDenemesi, 'durmuş sayfa yeniden bağlandı');
  assert.equal(s.durum, durum);
}

// --- set-up -----------------------------------------------------------------------------------
before(async () => {
  is = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrevo-e2e-'));
  const wav = path.join(is, 'tr.wav');
  execFileSync('espeak-ng', ['-v', 'tr', '-w', wav, KONUSMA]);
  execFileSync('sox', ['-D', wav, '-r', '48000', '-c', '1', '-b', '16', path.join(is, 'mikrofon.wav'),
    'pad', String(ONDE_SESSIZLIK), '2']);
  execFileSync('sox', ['-D', wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-L', '-t', 'raw',
    path.join(is, 'ref.raw')]);

  sunucu = spawn(SUNUCU, [WEB, path.join(is, 'gelen')], { stdio: ['pipe', 'pipe', 'inherit'] });
  readline.createInterface({ input: sunucu.stdout }).on('line', (s) => satirlar.push(s));
  sunucu.on('exit', (kod, sinyal) => log('sunucu sona erdi:', kod, sinyal));
  port = Number((await satirBekle((s) => s.startsWith('PORT '))).slice(5));

  tarayici = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${path.join(is, 'mikrofon.wav')}%noloop`,
      // A name that is not this machine's loopback: a page there is not a secure context.
      `--host-resolver-rules=MAP ostrevo.test 127.0.0.1`,
    ],
  });
  // The test's own instruments (a worklet from a blob, patched prototypes) are not the page's:
  // this page ignores its policy; the last test loads the page under it.
  sayfa = await tarayici.newPage({ viewport: { width: GENISLIK, height: 844 }, bypassCSP: true });
  sayfa.on('pageerror', (e) => sayfaHatalari.push(String(e)));
  sayfa.on('console', (m) => { if (m.type() === 'error') sayfaHatalari.push(m.text()); });
  // Short waits, so back-off, give-up and a silent connection take seconds; and every microphone
  // stream the page opens, so a test can end or mute its track as the system would.
  await sayfa.addInitScript((ayar) => {
    window.ostrevoAyar = ayar;
    window.__akislar = [];
    // Every socket the page opens, so a test can hand it a message as if the server had sent it.
    const Soket = window.WebSocket;
    window.__soketler = [];
    window.WebSocket = class extends Soket {
      constructor(...a) {
        super(...a);
        window.__soketler.push(this);
      }
    };
    const ac = MediaDevices.prototype.getUserMedia;
    MediaDevices.prototype.getUserMedia = async function (...a) {
      const akis = await ac.apply(this, a);
      window.__akislar.push(akis);
      return akis;
    };
  }, AYAR);
  // Taps whatever a worklet node plays into the speakers, block by block with the audio clock's
  // time, through a worklet of the test's own added before the page's module.
  await sayfa.addInitScript(() => {
    const DINLEYICI = `registerProcessor('e2e-dinleyici', class extends AudioWorkletProcessor {
      constructor() { super(); this.v = new Float32Array(4096); this.n = 0; this.t = 0; }
      process(girisler) {
        const x = girisler[0] && girisler[0][0];
        if (this.n === 0) this.t = currentTime;
        if (x) this.v.set(x, this.n); else this.v.fill(0, this.n, this.n + 128);
        this.n += 128;
        if (this.n === this.v.length) {
          this.port.postMessage({ t: this.t, v: this.v }, [this.v.buffer]);
          this.v = new Float32Array(4096);
          this.n = 0;
        }
        return true;
      }
    });`;
    const adres = URL.createObjectURL(new Blob([DINLEYICI], { type: 'text/javascript' }));
    const modulEkle = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = async function (...a) {
      await modulEkle.call(this, adres);
      return modulEkle.apply(this, a);
    };
    const bagla = AudioNode.prototype.connect;
    const dinleyiciler = new WeakMap();
    window.__cikis = { hz: 0, bloklar: [] };
    AudioNode.prototype.connect = function (hedef, ...geri) {
      const sonuc = bagla.call(this, hedef, ...geri);
      if (hedef instanceof AudioDestinationNode && this instanceof AudioWorkletNode) {
        const ctx = this.context;
        let d = dinleyiciler.get(ctx);
        if (!d) {
          d = new AudioWorkletNode(ctx, 'e2e-dinleyici', { numberOfInputs: 1, numberOfOutputs: 1 });
          d.port.onmessage = (e) => window.__cikis.bloklar.push(e.data);
          bagla.call(d, ctx.destination);
          dinleyiciler.set(ctx, d);
          window.__cikis.hz = ctx.sampleRate;
        }
        bagla.call(this, d);
      }
      return sonuc;
    };
    window.__cikisAl = () => {
      const bloklar = window.__cikis.bloklar;
      window.__cikis.bloklar = [];
      const b64 = (v) => {
        const u = new Uint8Array(v.buffer);
        let s = '';
        for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));
        return btoa(s);
      };
      return { hz: window.__cikis.hz, bloklar: bloklar.map((b) => ({ t: b.t, v: b64(b.v) })) };
    };
  });
  await sayfa.goto(`http://127.0.0.1:${port}/telefon?t=${TOKEN}`);
  await sayfa.click('#dugme');
  await sayfa.waitForFunction(() => window.ostrevo.durum === 'bagli', null, { timeout: 15_000 });
  await satirBekle((s) => s === 'OTURUM');
  assert.equal(await sayfa.textContent('#durum'), 'Bağlandı — dinliyorum');
});

after(async () => {
  if (tarayici) await tarayici.close().catch(() => {});
  if (sunucu) {
    sunucu.stdin.end('son\n');
    await Promise.race([new Promise((r) => sunucu.on('exit', r)), uyu(5000)]);
    sunucu.kill('SIGKILL');
  }
  if (is && !process.env.OSTREVO_E2E_SAKLA) fs.rmSync(is, { recursive: true, force: true });
});

// --- tests --------------------------------------------------------------------------------------
test('mikrofon sunucuya 16 kHz s16le konuşma olarak ulaşır', async () => {
  const ref = s16le(fs.readFileSync(path.join(is, 'ref.raw')));
  const gerekli = (ref.length * 2) + ONDE_SESSIZLIK * 32000 + 16000;
  const listeYolu = path.join(is, 'gelen.txt');
  const satirlariOku = () => fs.readFileSync(listeYolu, 'utf8').trim().split('\n').filter(Boolean)
    .map((s) => s.split(' ').map(Number));
  const bas = Date.now();
  while (satirlariOku().reduce((t, [, n]) => t + n, 0) < gerekli) {
    assert.ok(Date.now() - bas < 30_000, 'yeterli ses gelmedi');
    await uyu(100);
  }
  const mesajlar = satirlariOku();

  // Every message: an even number of bytes, 20 to 100 ms of 16 kHz audio.
  for (const [, n] of mesajlar) {
    assert.equal(n % 2, 0, `tek uzunluklu mesaj: ${n}`);
    assert.ok(n >= 640 && n <= 3200, `mesaj uzunluğu ${n} bayt 20–100 ms değil`);
  }
  const [ilkMs, ilkBayt] = mesajlar[0];
  const sonMs = mesajlar[mesajlar.length - 1][0];
  const toplam = mesajlar.reduce((t, [, n]) => t + n, 0) - ilkBayt;
  const hiz = toplam / ((sonMs - ilkMs) / 1000);
  log(`mesaj: ${mesajlar.length}, bayt/sn: ${hiz.toFixed(0)}`);
  assert.ok(Math.abs(hiz - 32000) <= 32000 * 0.15, `bayt hızı ${hiz.toFixed(0)}, 32000 ± %15 değil`);

  const kayit = s16le(fs.readFileSync(path.join(is, 'gelen.raw')));
  const zk = zarf(kayit, 320), zr = zarf(ref, 320);
  const bk = sesliBolum(zk), br = sesliBolum(zr);
  const sureK = (bk.son - bk.bas + 1) * 0.02, sureR = (br.son - br.bas + 1) * 0.02;
  log(`sesli bölüm: gelen ${sureK.toFixed(2)} sn, dosya ${sureR.toFixed(2)} sn`);
  assert.ok(Math.abs(sureK - sureR) <= Math.max(0.15 * sureR, 0.2), 'sesli bölümün süresi dosyadakinden farklı');

  const sesli = kayit.subarray(bk.bas * 320, (bk.son + 1) * 320);
  const sessiz = kayit.subarray(0, Math.max(0, bk.bas - 5) * 320);
  const rms = (x) => Math.sqrt(x.reduce((t, v) => t + v * v, 0) / Math.max(1, x.length));
  log(`RMS: sesli ${rms(sesli).toFixed(0)}, öncesi ${rms(sessiz).toFixed(0)}`);
  assert.ok(rms(sesli) > 300 && rms(sesli) > 10 * rms(sessiz), 'konuşma sessizlikten ayrılmıyor');

  const r1 = komsuKorelasyonu(sesli);
  log(`komşu örnek korelasyonu: ${r1.toFixed(3)} (dosya ${komsuKorelasyonu(ref).toFixed(3)})`);
  assert.ok(r1 > 0.5, 'örnekler konuşma gibi ilişkili değil (bayt sırası ya da biçim yanlış)');

  const { r, kayma } = enIyiKorelasyon(zr, zk);
  log(`20 ms zarf korelasyonu: ${r.toFixed(3)} (kayma ${kayma * 20} ms)`);
  assert.ok(r > 0.8, `zarf korelasyonu ${r.toFixed(3)} ≤ 0.8`);
});

test('24 kHz ton sayfada boşluksuz ve 440 Hz olarak çalar', async () => {
  await cikisiAl();
  const once = await sayac();
  komut('ton 2 440');
  await satirBekle((s) => s === 'TON_BITTI');
  await sayfa.waitForFunction((n) => window.ostrevo.bitenParca >= n, once.planlananParca + 50, { timeout: 3000 });
  await uyu(200);
  const s = await sayac();
  assert.equal(s.alinanParca - once.alinanParca, 50);
  assert.equal(s.bitenParca, s.planlananParca);
  assert.equal(s.eksikCalma, 0, 'çalma sırasında kuyruk boşaldı');
  assert.equal(s.kuyrukSaniye, 0);

  const cikis = await cikisiAl();
  const cer = cikisCerceveleri(cikis);
  const yuksek = cer.filter((c) => c.rms > 0.05);
  assert.ok(yuksek.length > 0, 'hiç ses çalınmadı');
  const kare = KARE / cikis.hz;
  const bas = yuksek[0].t, son = yuksek[yuksek.length - 1].t + kare;
  log(`ton süresi ${(son - bas).toFixed(3)} sn, çıkış ${cikis.hz} Hz`);
  assert.ok(Math.abs(son - bas - 2.0) < 0.05, `ton ${(son - bas).toFixed(3)} sn sürdü, 2 sn değil`);

  const ic = cer.filter((c) => c.t > bas + 0.01 && c.t + kare < son - 0.01);
  const ortanca = ic.map((c) => c.rms).sort((a, b) => a - b)[ic.length >> 1];
  const bosluklar = ic.filter((c) => c.rms < 0.5 * ortanca);
  assert.equal(bosluklar.length, 0, `tonda ${bosluklar.length} boşluk var (ilk ${bosluklar[0] && bosluklar[0].t})`);
  const kapsanan = ic.length * kare / (son - bas - 0.02);
  assert.ok(kapsanan > 0.9, `çıkışın yalnızca %${(kapsanan * 100).toFixed(0)}'i kaydedildi`);

  // Frequency from the rising zero crossings of the tone's interior.
  let gecis = 0, ilk = null, sonGecis = null, onceki = null;
  for (const c of ic) {
    for (let i = 0; i < c.v.length; i++) {
      const t = c.t + i / cikis.hz;
      if (onceki !== null && onceki.v < 0 && c.v[i] >= 0 && t - onceki.t < 2 / cikis.hz) {
        if (ilk === null) ilk = t; else { gecis++; sonGecis = t; }
      }
      onceki = { v: c.v[i], t };
    }
  }
  const frekans = gecis / (sonGecis - ilk);
  log(`çalınan frekans ${frekans.toFixed(1)} Hz`);
  assert.ok(Math.abs(frekans - 440) < 4, `frekans ${frekans.toFixed(1)} Hz, 440 değil`);
});

test('"clear" kuyruğu hemen boşaltır, sonra gelen ses hemen çalar', async () => {
  await cikisiAl();
  const once = await sayac();
  komut('ton 3 440');
  await sayfa.waitForFunction((n) => window.ostrevo.alinanParca >= n, once.alinanParca + 25, { timeout: 5000 });
  await uyu(300);
  komut('temizle');
  await satirBekle((s) => s === 'TEMIZLENDI');
  const t0 = Date.now();
  await sayfa.waitForFunction((n) => window.ostrevo.temizlemeSayisi === n && window.ostrevo.kuyrukSaniye === 0,
    once.temizlemeSayisi + 1, { timeout: 1000, polling: 5 });
  // The wall clock here also counts this harness's own latency (the server's line, the polling),
  // which a busy machine stretches: the 0.1 s promise is held on the page's audio clock below.
  log(`kuyruk ${Date.now() - t0} ms içinde boşaldı`);
  await uyu(400);
  const s = await sayac();
  assert.equal(s.kuyrukSaniye, 0);
  const temizleme = s.sonTemizleme;

  const cikis = await cikisiAl();
  const cer = cikisCerceveleri(cikis);
  const oncesi = cer.filter((c) => c.t < temizleme - 0.05 && c.t > temizleme - 0.5);
  assert.ok(oncesi.every((c) => c.rms > 0.05), 'temizlemeden önce ton çalmıyordu');
  const sonrasi = cer.filter((c) => c.t >= temizleme + 0.1);
  assert.ok(sonrasi.length > 20);
  const enYuksek = Math.max(...sonrasi.map((c) => c.rms));
  log(`temizlemeden 0.1 sn sonra en yüksek RMS ${enYuksek.toExponential(2)}`);
  assert.ok(enYuksek < 0.001, 'temizlemeden 0.1 sn sonra hâlâ ses var');

  komut('ton 0.5 440');
  await satirBekle((s2) => s2 === 'TON_BITTI');
  await uyu(400);
  const s2 = await sayac();
  const cer2 = cikisCerceveleri(await cikisiAl());
  const ilkSes = cer2.find((c) => c.rms > 0.05 && c.t >= s2.ilkParcaZamani - 0.02);
  assert.ok(ilkSes, 'temizlemeden sonra gelen ses çalınmadı');
  const gecikme = ilkSes.t - s2.ilkParcaZamani;
  log(`temizlemeden sonraki ilk parça ${(gecikme * 1000).toFixed(0)} ms sonra duyuldu`);
  assert.ok(gecikme < 0.15, 'temizlemeden sonraki parça geç başladı');
});

test('sesle durdurulan sayfa durur, yeniden bağlanmaz', async () => {
  komut('bitir istekle');
  await satirBekle((s) => s === 'BITTI');
  await durduMu('durdu', 'Dinleme bitti');
  assert.deepEqual((await sayac()).sonKapanis, { kod: 1000, neden: 'dinleme_bitti' });
  assert.equal(oturumSayisi(), 0);
});

test('sessizleşen bağlantıyı fark edip yeniden bağlanır; canlı olanı pong ayakta tutar', async () => {
  await baslat();
  await uyu(AYAR.sessizlikMs + 500);  // nothing but pongs comes from the server meanwhile
  const once = await sayac();
  assert.equal(once.durum, 'bagli');
  assert.equal(once.sessizKopma, 0, 'yalnız pong gelen bağlantı ölü sayıldı');
  assert.ok(once.alinanPong > 0 && once.gonderilenPing >= once.alinanPong, `ping ${once.gonderilenPing}, pong ${once.alinanPong}`);

  komut('sus');
  await satirBekle((s) => s === 'OTURUM', AYAR.sessizlikMs + 5000);
  await satirBekle((s) => s === 'BITTI');
  await durumBekle('bagli');
  const s = await sayac();
  assert.equal(s.sessizKopma, once.sessizKopma + 1);
  assert.deepEqual(s.sonKapanis, { kod: null, neden: 'sessiz' });
});

test('temsilci değişince beklemeden yeniden bağlanır', async () => {
  await baslat();
  const once = await sayac();
  komut('bitir temsilci');
  await satirBekle((s) => s === 'BITTI');
  await satirBekle((s) => s === 'OTURUM', 3000);
  await durumBekle('bagli');
  const s = await sayac();
  assert.deepEqual(s.sonKapanis, { kod: 1000, neden: 'temsilci_degisti' });
  assert.equal(s.baglanmaDenemesi, once.baglanmaDenemesi + 1);
  assert.equal(s.ardisikHata, once.ardisikHata, 'temsilci değişimi başarısızlık sayıldı');
  assert.equal(await sayfa.evaluate(() => window.__akislar.at(-1).getTracks()[0].readyState), 'live');
  assert.equal(await durumYazisi(), 'Bağlandı — dinliyorum');
});

test('mikrofonun susturulması ve bitmesi görünür', async () => {
  await baslat();
  const iz = (olay) => sayfa.evaluate((o) => window.__akislar.at(-1).getAudioTracks()[0].dispatchEvent(new Event(o)), olay);
  await iz('mute');
  assert.equal(await durumYazisi(), 'Mikrofon susturuldu');
  assert.equal((await sayac()).mikrofon, 'susturuldu');
  await iz('unmute');
  assert.equal(await durumYazisi(), 'Bağlandı — dinliyorum');
  await iz('ended');
  await satirBekle((s) => s === 'BITTI');
  await durduMu('durdu', 'Mikrofon kapandı');
  assert.equal((await sayac()).mikrofon, 'bitti');
});

test('başlat ve durdur üst üste basılınca bir kez çalışır', async () => {
  const once = await sayac();
  const mikrofonlar = await sayfa.evaluate(() => window.__akislar.length);
  const ikiKezBas = () => sayfa.evaluate(() => {
    const d = document.getElementById('dugme');
    d.click();
    d.click();
  });
  await ikiKezBas();
  await durumBekle('bagli');
  await satirBekle((s) => s === 'OTURUM');
  await uyu(300);
  assert.equal(await dugmeYazisi(), 'Durdur');
  assert.equal((await sayac()).baglanmaDenemesi, once.baglanmaDenemesi + 1);
  assert.equal(await sayfa.evaluate(() => window.__akislar.length), mikrofonlar + 1);

  await ikiKezBas();
  await satirBekle((s) => s === 'BITTI');
  await durduMu('durdu', 'Durduruldu');
  assert.equal(oturumSayisi(), 0);
});

// Each session fails after the given time. One that dies young counts towards the give-up; one
// that lived past the stable time resets the count, so the page keeps trying.
for (const { omurMs, vazgecer } of [{ omurMs: 0, vazgecer: true }, { omurMs: 800, vazgecer: false }]) {
  test(`oturumlar ${omurMs} ms sonra hatayla biterse ${vazgecer ? '5 denemede vazgeçer' : 'denemeyi sürdürür'}`, async () => {
    await baslat();
    komut(`hatali ${omurMs}`);
    komut('bitir hata');
    if (vazgecer) {
      for (let i = 1; i < 5; i++) await satirBekle((s) => s === 'OTURUM');
      await durduMu('vazgecildi', 'Bağlantı kurulamadı');
      const s = await sayac();
      assert.deepEqual(s.sonKapanis, { kod: 1011, neden: 'hata' });
      assert.equal(s.ardisikHata, 5);
      assert.equal(oturumSayisi(), 0, 'vazgeçtikten sonra yeniden bağlandı');
    } else {
      for (let i = 1; i < 6; i++) {
        await satirBekle((s) => s === 'OTURUM');
        assert.ok((await sayac()).ardisikHata <= 1, 'uzun yaşayan bağlantı geri çekilmeyi sıfırlamadı');
      }
      komut('hatali -1');
      await sayfa.click('#dugme');
      await durumBekle('durdu');
    }
    komut('hatali -1');
  });
}

// --- live sessions: captions, the held operation, the tool line ---------------------------------
const metinCerceveleri = [];

// The captions as the page shows them: lines of either side and quiet lines.
const altyazilar = () => sayfa.evaluate(() => [...document.querySelectorAll('#altyazilar > p')].map((p) => (
  p.classList.contains('not') ? { not: p.textContent }
    : {
      kim: p.classList.contains('kullanici') ? 'kullanici' : 'asistan',
      ad: p.querySelector('.kim').textContent,
      metin: p.querySelector('.metin').textContent,
      surer: p.classList.contains('surer'),
    })));
const altyaziBekle = (n) => sayfa.waitForFunction((k) => document.querySelectorAll('#altyazilar > p').length === k, n);
const kart = () => sayfa.evaluate(() => {
  const k = document.getElementById('islem');
  return { gorunur: !k.hidden, durum: k.dataset.durum || null, baslik: k.querySelector('h2').textContent,
    ozet: document.getElementById('islem-ozet').textContent, sure: document.getElementById('islem-durum').textContent };
});
const kartDurumuBekle = (durum) => sayfa.waitForFunction((d) => document.getElementById('islem').dataset.durum === d, durum);
const kartGitmesiniBekle = () => sayfa.waitForFunction(() => document.getElementById('islem').hidden);

// Holds not_al with the text and waits for its card; returns the approval code the page must never see.
async function beklet(metin) {
  komut(`arac not_al ${JSON.stringify({ metin })}`);
  const kod = (await satirBekle((s) => s.startsWith('KOD '))).slice(4);
  await satirBekle((s) => s === 'YANIT onay_bekliyor');
  await kartDurumuBekle('bekliyor');
  return kod;
}

// The user's spoken answer, then the model's onayla; waits until the gate has answered.
async function yanitla(soz) {
  komut('asistan Ekleyeyim mi?');
  sunucu.stdin.write(`kullanici ${soz}\nonayla\n`);
  await satirBekle((s) => s.startsWith('YANIT '));
}

test('canlı oturumda iki tarafın altyazıları gelir, aynı tarafın parçaları birleşir', async () => {
  sayfa.on('websocket', (soket) => soket.on('framereceived', (c) => {
    if (typeof c.payload === 'string') metinCerceveleri.push(c.payload);
  }));
  komut('canli');
  await baslat();
  const once = (await altyazilar()).length;
  sunucu.stdin.write('kullanici merhaba\nkullanici  nasılsın \nasistan <gülüyor>\nasistan İyiyim,\n');
  await sayfa.waitForFunction((n) => window.ostrevo.altyaziParcasi >= n, 3);
  await altyaziBekle(once + 2);
  let satirlar = (await altyazilar()).slice(once);
  assert.deepEqual(satirlar, [
    { kim: 'kullanici', ad: 'Sen', metin: 'merhaba nasılsın', surer: false },
    { kim: 'asistan', ad: 'Zevrin', metin: 'İyiyim,', surer: true },
  ]);
  // The running line grows in place; a word longer than the screen still wraps.
  const uzun = 'https://ornek.example/' + 'cok-uzun-bir-adres-'.repeat(8);
  komut(`asistan sen? Adres: ${uzun}`);
  await sayfa.waitForFunction((n) => window.ostrevo.altyaziParcasi >= n, 4);
  satirlar = (await altyazilar()).slice(once);
  assert.equal(satirlar.length, 2);
  assert.equal(satirlar[1].metin, `İyiyim, sen? Adres: ${uzun}`);

  const gorunum = await sayfa.evaluate(() => {
    const a = document.getElementById('altyazilar');
    return {
      tasma: document.documentElement.scrollWidth,
      yazi: parseFloat(getComputedStyle(a.querySelector('.metin')).fontSize),
      canli: a.getAttribute('aria-live'),
      enAltta: a.scrollHeight - a.scrollTop - a.clientHeight < 2,
    };
  });
  assert.ok(gorunum.tasma <= GENISLIK, `sayfa ${gorunum.tasma} px genişliğe taştı`);
  assert.ok(gorunum.yazi >= 16, `altyazı ${gorunum.yazi} px, okunamayacak kadar küçük`);
  assert.equal(gorunum.canli, 'polite');
  assert.ok(gorunum.enAltta, 'en yeni satır görünmüyor');
  komut('kullanici Bir de hava nasıl olacak yarın?');
  await altyaziBekle(once + 3);
  assert.equal((await altyazilar()).at(-2).surer, false, 'öbür taraf konuşunca satır kapanmadı');
  await sayfa.screenshot({ path: 'telefon_altyazi.png' });
});

test('bekleyen işlem kartı özetle çıkar; onay, ret ve süre dolunca gider; onay kodu sayfaya gitmez', async () => {
  const kodlar = [];
  kodlar.push(await beklet('süt al'));
  let k = await kart();
  assert.equal(k.gorunur, true);
  assert.equal(k.ozet, 'Not ekle: süt al');
  assert.match(k.sure, /^Kalan süre 2:00 /);
  await sayfa.waitForFunction(() => /^Kalan süre 1:5\d /.test(document.getElementById('islem-durum').textContent));
  assert.equal(await sayfa.evaluate(() => document.querySelectorAll('#islem button').length), 0, 'kartta onay düğmesi var');
  assert.ok(await sayfa.evaluate(() => {
    const a = document.getElementById('altyazilar');
    return a.scrollHeight - a.scrollTop - a.clientHeight < 2;
  }), 'kart çıkınca en yeni altyazı görünmez oldu');
  await sayfa.screenshot({ path: 'telefon_kart.png' });
  await yanitla('Evet.');
  await kartDurumuBekle('onaylandi');
  assert.equal((await kart()).baslik, 'Onaylandı');
  await kartGitmesiniBekle();

  kodlar.push(await beklet('ekmek al'));
  await yanitla('Hayır, vazgeçtim.');
  await kartDurumuBekle('reddedildi');
  await kartGitmesiniBekle();

  kodlar.push(await beklet('çay al'));
  komut('saat 121');
  await yanitla('Evet.');
  await kartDurumuBekle('suresi_doldu');
  assert.equal((await kart()).baslik, 'Süresi doldu');
  await kartGitmesiniBekle();

  const islemler = metinCerceveleri.map((c) => JSON.parse(c)).filter((m) => m.type === 'islem');
  assert.deepEqual(islemler.map((m) => m.durum), ['bekliyor', 'onaylandi', 'bekliyor', 'reddedildi', 'bekliyor', 'suresi_doldu']);
  for (const kod of kodlar) {
    assert.ok(metinCerceveleri.every((c) => !c.includes(kod)), `onay kodu ${kod} sayfaya gitti`);
  }
  assert.ok(metinCerceveleri.every((c) => !c.includes('onay_kodu')));
});

test('araç çalışırken kısa satır görünür; mikrofon düzeyi görünür; bilinmeyen mesaj türü yok sayılır', async () => {
  komut('arac takvim_gunluk {}');
  await satirBekle((s) => s === 'TAKVIM');
  await sayfa.waitForFunction(() => !document.getElementById('arac').hidden);
  assert.equal(await sayfa.textContent('#arac'), 'Takvime bakılıyor…');
  komut('takvim_bitti');
  await satirBekle((s) => s === 'YANIT ok');
  await sayfa.waitForFunction(() => document.getElementById('arac').hidden);

  const s = await sayac();
  assert.ok(s.seviyeEnYuksek >= 40, `konuşma sırasında mikrofon düzeyi en çok ${s.seviyeEnYuksek}`);
  const [olcer, seviye] = await sayfa.evaluate(() => [
    Number(document.getElementById('seviye').getAttribute('aria-valuenow')), window.ostrevo.mikrofonSeviyesi]);
  assert.equal(olcer, seviye);

  const once = { satir: await altyazilar(), yoksayilan: s.yoksayilanMesaj };
  await sayfa.evaluate(() => {
    const soket = window.__soketler.at(-1);
    for (const data of ['{"type": "gelecekte_bir_tur", "metin": "x"}', '{"type": "constructor"}', '[1]', 'json değil']) {
      soket.dispatchEvent(new MessageEvent('message', { data }));
    }
  });
  const sonra = await sayac();
  assert.equal(sonra.yoksayilanMesaj, once.yoksayilan + 4);
  assert.deepEqual(await altyazilar(), once.satir);
  assert.equal(sonra.durum, 'bagli');
  komut('asistan Yarın güneşli.');
  await altyaziBekle(once.satir.length + 1);
});

test('temsilci değişimi ve yeniden bağlanma birer sessiz satır', async () => {
  const once = (await altyazilar()).length;
  komut('arac temsilci_degistir {"ad": "Bora"}');
  await satirBekle((s) => s === 'BITTI');
  await satirBekle((s) => s === 'OTURUM');
  await durumBekle('bagli');
  assert.deepEqual((await altyazilar()).slice(once), [{ not: 'Bora devraldı' }]);

  komut('bitir hata');
  await satirBekle((s) => s === 'OTURUM');
  await durumBekle('bagli');
  await altyaziBekle(once + 2);
  assert.deepEqual((await altyazilar()).slice(once), [{ not: 'Bora devraldı' }, { not: 'Yeniden bağlandı' }]);
  await sayfa.click('#dugme');
  await durumBekle('durdu');
});

test('art arda aynı sessiz satır tek satırda sayıyla görünür', async () => {
  await baslat();
  const once = (await altyazilar()).length;
  // The previous test may have left the same line last: the count goes on from there.
  const onceki = await sayfa.evaluate(() => {
    const p = document.querySelector('#altyazilar > p:last-child');
    return p && p.classList.contains('not') && p.dataset.metin === 'Yeniden bağlandı' ? Number(p.dataset.kez) : 0;
  });
  for (let i = 0; i < 3; i++) {
    const deneme = (await sayac()).baglanmaDenemesi;
    komut('bitir hata');
    await sayfa.waitForFunction((n) => window.ostrevo.baglanmaDenemesi > n && window.ostrevo.durum === 'bagli', deneme);
  }
  const beklenen = `Yeniden bağlandı ×${onceki + 3}`;
  await sayfa.waitForFunction((b) => document.querySelector('#altyazilar > p:last-child').textContent === b, beklenen);
  assert.equal((await altyazilar()).length, once + (onceki ? 0 : 1));
  await sayfa.click('#dugme');
  await durumBekle('durdu');
});

// --- a dropped phone: the session is held and the same page picks it up ------------------------
// A proxy in front of a server that holds sessions: it cuts connections (both ends closed, no
// WebSocket close) or freezes them (half-open: nothing passes, nobody is told).
function vekilAc(hedef) {
  const v = { baglantilar: new Set(), kabul: 0, sonKabul: 0 };
  v.sunucu = net.createServer((tel) => {
    v.kabul++;
    v.sonKabul = performance.now();
    const snc = net.connect(hedef, '127.0.0.1');
    const b = { tel, snc, donuk: false };
    v.baglantilar.add(b);
    tel.on('data', (d) => { if (!b.donuk) snc.write(d); });
    snc.on('data', (d) => { if (!b.donuk) tel.write(d); });
    const bitir = () => {
      if (b.donuk) return;
      tel.destroy();
      snc.destroy();
      v.baglantilar.delete(b);
    };
    for (const u of [tel, snc]) { u.on('close', bitir); u.on('error', () => {}); }
  });
  v.kes = () => { for (const b of v.baglantilar) { b.tel.destroy(); b.snc.destroy(); } };
  v.dondur = () => { for (const b of v.baglantilar) b.donuk = true; };
  v.kapat = () => {
    for (const b of v.baglantilar) { b.tel.destroy(); b.snc.destroy(); }
    v.sunucu.close();
  };
  return new Promise((r) => v.sunucu.listen(0, '127.0.0.1', () => { v.port = v.sunucu.address().port; r(v); }));
}

test('kopan telefon aynı oturuma döner: kesilen ve yarı açık bağlantı, kart ve kaçan söz', async () => {
  const satirlar2 = [];
  const s2 = spawn(SUNUCU, [WEB, path.join(is, 'gelen2'), '5000'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let oturum2 = 0;
  readline.createInterface({ input: s2.stdout }).on('line', (x) => {
    if (x === 'OTURUM') oturum2++;
    satirlar2.push(x);
  });
  const bekle2 = (kosul, ms) => satirBekle(kosul, ms, satirlar2);
  const komut2 = (m) => { satirlar2.length = 0; s2.stdin.write(m + '\n'); };
  const mikrofon = async () => {
    komut2('mikrofon');
    return Number((await bekle2((x) => x.startsWith('MIKROFON '))).slice(9));
  };
  let vekil = null;
  try {
    const port2 = Number((await bekle2((x) => x.startsWith('PORT '))).slice(5));
    vekil = await vekilAc(port2);
    komut2('canli');
    await sayfa.goto(`http://127.0.0.1:${vekil.port}/telefon?t=${TOKEN}`);
    await sayfa.click('#dugme');
    await bekle2((x) => x === 'OTURUM');
    await durumBekle('bagli');
    komut2(`arac not_al ${JSON.stringify({ metin: 'süt al' })}`);
    await bekle2((x) => x === 'YANIT onay_bekliyor');
    await kartDurumuBekle('bekliyor');
    komut2('asistan Ekleyeyim mi?');
    await sayfa.waitForFunction(() => window.ostrevo.altyaziParcasi >= 1);

    for (const kip of ['kes', 'dondur']) {
      komut2('konus 20');  // the model talks on through the drop; meanwhile its audio is dropped
      await sayfa.waitForFunction(() => window.ostrevo.alinanParca > 10);
      const once = await sayac();
      const kabul = vekil.kabul;
      // A longer back-off, so the page is surely away while the model says something.
      await sayfa.evaluate(() => { window.ostrevoAyar.ilkBeklemeMs = 1500; });
      vekil[kip]();
      await durumBekle('bekliyor', 5000);
      await sayfa.evaluate((ms) => { window.ostrevoAyar.ilkBeklemeMs = ms; }, AYAR.ilkBeklemeMs);
      if (kip === 'kes') komut2('asistan Sen yokken söylendi.');
      await sayfa.waitForFunction((n) => window.ostrevo.devamEdilen > n, once.devamEdilen, { timeout: 10_000 });
      assert.ok(vekil.kabul > kabul);
      const t0 = vekil.sonKabul;  // the phone's new connection reached the network
      const [mik0, hop0] = [await mikrofon(), (await sayac()).alinanParca];
      let tMik = null, tHop = null;
      while ((tMik === null || tHop === null) && performance.now() - t0 < 5000) {
        if (tHop === null && (await sayac()).alinanParca > hop0) tHop = performance.now();
        if (tMik === null && (await mikrofon()) > mik0) tMik = performance.now();
        await uyu(5);
      }
      assert.ok(tMik !== null && tHop !== null, 'dönüşten sonra ses iki yönde akmadı');
      log(`${kip}: dönüşten sonra hoparlöre ${(tHop - t0).toFixed(0)} ms, mikrofon sağlayıcıya ${(tMik - t0).toFixed(0)} ms`
        + ' (sayfanın yeniden deneme beklemesinden sonra)');
      const s = await sayac();
      assert.equal(s.yeniOturum, once.yeniOturum, 'yeni oturum açıldı');
      assert.equal(oturum2, 1, 'sunucuda yeni oturum açıldı');
      assert.equal((await kart()).durum, 'bekliyor', 'bekleyen işlemin kartı kayboldu');
      komut2('temizle');
    }
    const satirlar = await altyazilar();
    const notlar = satirlar.filter((x) => x.not).map((x) => x.not);
    // Words came between the two returns, so each has its own line.
    assert.deepEqual(notlar.slice(-2), ['Yeniden bağlandı', 'Yeniden bağlandı']);
    assert.ok(satirlar.some((x) => x.metin === 'Sen yokken söylendi.'), 'kaçan söz altyazı olarak gelmedi');
    await sayfa.screenshot({ path: 'telefon_devam.png' });

    // The held operation is still the same one: approving it by voice still works.
    komut2('asistan Ekleyeyim mi?');
    s2.stdin.write('kullanici Evet.\nonayla\n');
    await bekle2((x) => x.startsWith('YANIT '));
    await kartDurumuBekle('onaylandi');

    await sayfa.click('#dugme');
    await bekle2((x) => x === 'BITTI');
    await durumBekle('durdu');
  } finally {
    // Back to the main server before this one goes, so later tests start from its page.
    await sayfa.goto(`http://127.0.0.1:${port}/telefon?t=${TOKEN}`).catch(() => {});
    if (vekil) vekil.kapat();
    s2.stdin.end('son\n');
    await Promise.race([new Promise((r) => s2.on('exit', r)), uyu(5000)]);
    s2.kill('SIGKILL');
  }
});

// A live session whose provider fails with the service's own words: the page shows the cause in
// Turkish; one that retrying cannot fix stops the page, a passing one is retried.
const GECERSIZ_ANAHTAR = "API anahtarı geçersiz: ayarlardaki gemini_api_key'i denetle";
const DNS_HATASI = 'Hizmetin adresi bulunamadı (DNS): internet bağlantısını ve ağın ad sunucusunu denetle';
for (const { hata, metin, kalici } of [
  { hata: 'WebSocket yükseltmesi reddedildi: HTTP 400: API key not valid. Please pass a valid API key.',
    metin: GECERSIZ_ANAHTAR, kalici: true },
  { hata: 'Adres çözülemedi (generativelanguage.googleapis.com): Host not found (authoritative)',
    metin: DNS_HATASI, kalici: false },
]) {
  test(`hizmetin hatası sayfada Türkçe nedeniyle görünür: ${metin}`, async () => {
    await baslat();
    komut(`saglayici_hatasi ${hata}`);
    await satirBekle((s) => s === 'BITTI');
    if (kalici) {
      await durduMu('kalici_hata', metin);
      assert.deepEqual((await sayac()).sonKapanis, { kod: 1011, neden: 'kalici_hata' });
      assert.equal(await sayfa.textContent('#ipucu'), "Bilgisayarda ayarı düzeltip Başlat'a bas.");
      assert.equal(oturumSayisi(), 0, 'kalıcı hatadan sonra yeniden bağlandı');
    } else {
      // Read together: the retry comes within a fraction of a second and replaces both lines.
      const ipucu = await (await sayfa.waitForFunction(
        (m) => document.getElementById('durum').textContent === m && document.getElementById('ipucu').textContent,
        metin, { polling: 10 })).jsonValue();
      assert.match(ipucu, /sn sonra yeniden denenecek \(1\/5\)/);
      await satirBekle((s) => s === 'OTURUM');
      await durumBekle('bagli');
      await sayfa.click('#dugme');
      await durumBekle('durdu');
    }
  });
}

// Pages of their own: a wrong token and an insecure address are told before the microphone, and
// their refused requests stay out of the main page's console.
async function yeniSayfa(secenekler = {}) {
  const baglam = await tarayici.newContext({ viewport: { width: GENISLIK, height: 844 }, ...secenekler });
  const p = await baglam.newPage();
  await p.addInitScript(() => {
    window.__mikrofonIstegi = 0;
    const ac = MediaDevices.prototype.getUserMedia;
    MediaDevices.prototype.getUserMedia = function (...a) {
      window.__mikrofonIstegi++;
      return ac.apply(this, a);
    };
  });
  return { baglam, p };
}
const yazisi = (p, metin) => p.waitForFunction((m) => document.getElementById('durum').textContent === m, metin);

test('yanlış token mikrofondan önce söylenir ve çalışan kayıtlı token\'ın yerine geçmez', async () => {
  const { baglam, p } = await yeniSayfa();
  try {
    const kayitli = () => p.evaluate(() => localStorage.getItem('ostrevo.token'));
    await p.goto(`http://127.0.0.1:${port}/telefon?t=yanlis`);
    await yazisi(p, 'Token geçersiz');
    await p.click('#dugme');
    await yazisi(p, 'Token geçersiz');
    assert.equal(await p.evaluate(() => window.__mikrofonIstegi), 0, 'geçersiz token ile mikrofon istendi');
    assert.equal(await p.evaluate(() => window.ostrevo.baglanmaDenemesi), 0);
    assert.equal(await kayitli(), null, 'geçersiz token saklandı');

    await p.goto(`http://127.0.0.1:${port}/telefon?t=${TOKEN}`);
    await p.waitForFunction(() => localStorage.getItem('ostrevo.token') === 'e2e-token');

    await p.goto(`http://127.0.0.1:${port}/telefon?t=yanlis`);
    await p.waitForFunction(() => document.getElementById('ipucu').textContent !== '');
    assert.equal(await p.textContent('#durum'), 'Hazır');
    assert.equal(await p.textContent('#ipucu'), 'Adresteki token geçersiz; bu telefonda kayıtlı olan kullanılıyor.');
    assert.equal(await kayitli(), TOKEN);
  } finally {
    await baglam.close();
  }
});

test('güvenli olmayan adreste mikrofon için HTTPS gerektiğini söyler', async () => {
  const { baglam, p } = await yeniSayfa();
  try {
    await p.goto(`http://ostrevo.test:${port}/telefon?t=${TOKEN}`);
    const GUVENSIZ = 'Bu adres güvenli değil: mikrofon için HTTPS gerekir';
    await yazisi(p, GUVENSIZ);
    assert.match(await p.textContent('#ipucu'), /Telefondan bağlanmak/);
    await p.click('#dugme');
    await yazisi(p, GUVENSIZ);
    assert.equal(await p.evaluate(() => window.__mikrofonIstegi), 0);
  } finally {
    await baglam.close();
  }
});

// The same page and WebSocket over TLS on one port, from a certificate made as the README shows.
test('sertifikayla sayfa HTTPS, ses WSS üzerinden aynı portta', async () => {
  const sertifika = path.join(is, 'sertifika.pem'), anahtar = path.join(is, 'anahtar.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', anahtar, '-out', sertifika], { stdio: 'ignore' });
  const tls = spawn(SUNUCU, [WEB, path.join(is, 'tls'), sertifika, anahtar], { stdio: ['pipe', 'pipe', 'inherit'] });
  const tlsSatirlari = [];
  readline.createInterface({ input: tls.stdout }).on('line', (s) => tlsSatirlari.push(s));
  const { baglam, p } = await yeniSayfa({ ignoreHTTPSErrors: true });
  try {
    const bas = Date.now();
    while (!tlsSatirlari.some((s) => s.startsWith('PORT '))) {
      if (Date.now() - bas > 10_000) throw new Error('TLS sunucusu başlamadı');
      await uyu(20);
    }
    const tlsPort = Number(tlsSatirlari.find((s) => s.startsWith('PORT ')).slice(5));
    await p.goto(`https://127.0.0.1:${tlsPort}/telefon?t=${TOKEN}`);
    assert.equal(await p.evaluate(() => window.isSecureContext), true);
    await p.click('#dugme');
    await p.waitForFunction(() => window.ostrevo.durum === 'bagli', null, { timeout: 10_000 });
    await p.waitForFunction(() => window.ostrevo.gonderilenMesaj > 5);
    assert.equal(await p.textContent('#durum'), 'Bağlandı — dinliyorum');
    assert.ok(tlsSatirlari.includes('OTURUM'));
    await p.click('#dugme');
    await p.waitForFunction(() => window.ostrevo.durum === 'durdu');
  } finally {
    await baglam.close();
    tls.stdin.end('son\n');
    await Promise.race([new Promise((r) => tls.on('exit', r)), uyu(5000)]);
    tls.kill('SIGKILL');
  }
});

test('sayfada hata yok', async () => {
  const s = await sayac();
  assert.deepEqual(sayfaHatalari, []);
  assert.equal(s.hatalar, 0);
  assert.equal(s.atilanMesaj, 0);
});

test('sayfa kendi güvenlik politikasıyla çalışır; token adresten ve geçmişten silinir', async () => {
  const yeni = await tarayici.newPage();
  const ihlaller = [];
  yeni.on('console', (m) => { if (m.type() === 'error') ihlaller.push(m.text()); });
  await yeni.addInitScript(() => {
    window.__ihlaller = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__ihlaller.push(e.violatedDirective));
  });
  await yeni.goto(`http://127.0.0.1:${port}/telefon?t=${TOKEN}`);
  await yeni.waitForFunction(() => window.ostrevo !== undefined, null, { timeout: 10_000 });
  assert.equal(new URL(yeni.url()).search, '');
  assert.equal(await yeni.evaluate(() => localStorage.getItem('ostrevo.token')), TOKEN);
  // The address is replaced, not pushed: the entry that held the token is the one now clean (a new
  // tab's first blank entry also counts in history.length, so the length says nothing here).
  // The socket on the page's own address is allowed (a wrong token: refused by the server, not
  // by the policy).
  await yeni.evaluate((p) => new Promise((bitti) => {
    const s = new WebSocket(`ws://127.0.0.1:${p}/ws?t=yanlis`);
    s.onerror = s.onclose = () => bitti();
  }), port);
  assert.deepEqual(await yeni.evaluate(() => window.__ihlaller), []);
  assert.deepEqual(ihlaller.filter((m) => /Content Security Policy/.test(m)), []);
  await yeni.close();
});
