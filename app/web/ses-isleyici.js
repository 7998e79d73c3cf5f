// Ostrevo telefon sayfasının ses işleyicileri (AudioWorklet).
//
// ostrevo-yakalayici: mikrofonu bağlamın hızından (44.1/48 kHz) 16 kHz'e indirir — önce bir alçak
//   geçiren süzgeç (örtüşmeyi önlemek için), sonra doğrusal ara değerleme — ve 16 bit işaretli,
//   küçük sonlu (s16le) parçalar olarak ana iş parçacığına yollar.
// ostrevo-oynatici: sunucudan gelen 24 kHz s16le parçaları bir kuyrukta arka arkaya, boşluksuz
//   çalar; "temizle" kuyruğu hemen boşaltır.

'use strict';

// Pencereli sinc alçak geçiren süzgeç; kesim frekansı örnek hızına oranla (0..0.5).
function alcakGeciren(kesim, uzunluk) {
  const h = new Float32Array(uzunluk);
  const orta = (uzunluk - 1) / 2;
  let toplam = 0;
  for (let i = 0; i < uzunluk; i++) {
    const x = i - orta;
    const sinc = x === 0 ? 2 * kesim : Math.sin(2 * Math.PI * kesim * x) / (Math.PI * x);
    const pencere = 0.54 - 0.46 * Math.cos((2 * Math.PI * i) / (uzunluk - 1));  // Hamming
    h[i] = sinc * pencere;
    toplam += h[i];
  }
  for (let i = 0; i < uzunluk; i++) h[i] /= toplam;  // DC kazancı 1
  return h;
}

class Yakalayici extends AudioWorkletProcessor {
  constructor(secenekler) {
    super();
    const o = (secenekler && secenekler.processorOptions) || {};
    this.hedefHz = o.hedefHz || 16000;
    this.oran = sampleRate / this.hedefHz;  // çıkış örneği başına giriş örneği
    // Yalnızca hız düşerken süzgeç gerekir; kesim, hedefin Nyquist sınırının biraz altında.
    this.h = this.oran > 1 ? alcakGeciren((0.45 * this.hedefHz) / sampleRate, 64) : new Float32Array([1]);
    this.kuyruk = new Float32Array(this.h.length);  // önceki blokların son örnekleri
    this.is = new Float32Array(this.h.length + 256);
    this.mutlak = 0;  // bu bloğun ilk örneğinin akıştaki sırası
    this.t = 0;  // sıradaki çıkış örneğinin giriş akışındaki konumu
    this.parcaBoyu = Math.round((this.hedefHz * (o.parcaMs || 40)) / 1000);
    this.parca = new Int16Array(this.parcaBoyu);
    this.dolu = 0;
  }

  suz(w, k) {
    const h = this.h;
    let y = 0;
    for (let j = 0; j < h.length; j++) y += h[j] * w[k - j];
    return y;
  }

  yaz(deger) {
    const s = Math.max(-1, Math.min(1, deger));
    this.parca[this.dolu++] = Math.round(s < 0 ? s * 32768 : s * 32767);
    if (this.dolu === this.parcaBoyu) {
      const tampon = new ArrayBuffer(this.parcaBoyu * 2);
      const g = new DataView(tampon);
      for (let i = 0; i < this.parcaBoyu; i++) g.setInt16(i * 2, this.parca[i], true);
      this.port.postMessage(tampon, [tampon]);
      this.dolu = 0;
    }
  }

  process(girisler, ciktilar) {
    const kanallar = girisler[0];
    if (!kanallar || kanallar.length === 0) return true;
    const n = kanallar[0].length;
    const N = this.h.length;
    if (this.is.length < N + n) this.is = new Float32Array(N + n);
    const w = this.is;
    w.set(this.kuyruk, 0);
    if (kanallar.length === 1) {
      w.set(kanallar[0], N);
    } else {
      for (let i = 0; i < n; i++) {
        let t = 0;
        for (let c = 0; c < kanallar.length; c++) t += kanallar[c][i];
        w[N + i] = t / kanallar.length;
      }
    }
    const taban = this.mutlak - N;  // w[0]'ın akıştaki sırası
    const sonIndis = this.mutlak + n - 1;
    for (;;) {
      const i = Math.floor(this.t);
      if (i + 1 > sonIndis) break;
      const f = this.t - i;
      const a = this.suz(w, i - taban);
      const b = this.suz(w, i + 1 - taban);
      this.yaz(a + (b - a) * f);
      this.t += this.oran;
    }
    this.kuyruk.set(w.subarray(n, N + n));
    this.mutlak += n;
    // Düğüm yalnızca çekilsin diye çıkışa bağlı; çıkışı sessiz kalır.
    const cikis = ciktilar[0] && ciktilar[0][0];
    if (cikis) cikis.fill(0);
    return true;
  }
}

class Oynatici extends AudioWorkletProcessor {
  constructor(secenekler) {
    super();
    const o = (secenekler && secenekler.processorOptions) || {};
    this.kaynakHz = o.kaynakHz || 24000;
    this.adim = this.kaynakHz / sampleRate;  // çıkış örneği başına kaynak örneği
    this.onTampon = o.onTamponSn || 0.06;  // boşken çalmaya başlamadan önce biriktirilen ses
    this.kuyruk = [];
    this.simdiki = null;
    this.konum = 0;  // simdiki parçadaki kesirli konum
    this.bekleyenOrnek = 0;  // kuyrukta ve simdiki parçada kalan örnek sayısı
    this.caliyor = false;
    this.ilkGelis = -1;
    this.sonBosalma = -1;
    this.solma = null;  // temizlemede bir blok boyunca söndürülen son ses (çıt sesi olmasın)
    this.biten = 0;
    this.eksik = 0;
    this.sonBildirim = 0;
    this.port.onmessage = (e) => this.mesaj(e.data);
  }

  mesaj(m) {
    if (m.tur === 'parca') {
      const g = new DataView(m.veri);
      const n = m.veri.byteLength >> 1;
      if (n === 0) return;
      const ornekler = new Float32Array(n);
      for (let i = 0; i < n; i++) ornekler[i] = g.getInt16(i * 2, true) / 32768;
      this.kuyruk.push(ornekler);
      this.bekleyenOrnek += n;
      if (!this.caliyor && this.ilkGelis < 0) {
        this.ilkGelis = currentTime;
        // Konuşmanın ortasında kuyruk kısa süre boş kaldıysa bu duyulan bir boşluktu.
        if (this.sonBosalma >= 0 && currentTime - this.sonBosalma < 0.25) this.eksik++;
      }
    } else if (m.tur === 'temizle') {
      this.temizle();
    }
  }

  temizle() {
    if (this.caliyor && this.simdiki) {
      this.solma = new Float32Array(128);
      for (let i = 0; i < 128; i++) this.solma[i] = this.ornek() * (1 - i / 128);
    }
    this.kuyruk = [];
    this.simdiki = null;
    this.konum = 0;
    this.bekleyenOrnek = 0;
    this.caliyor = false;
    this.ilkGelis = -1;
    this.sonBosalma = -1;
    this.bildir();
  }

  // Sıradaki çıkış örneği (parça sınırlarında da sürekli); akış bittiyse 0.
  ornek() {
    while (this.simdiki && this.konum >= this.simdiki.length) {
      this.konum -= this.simdiki.length;
      this.simdiki = this.kuyruk.shift() || null;
      this.biten++;
    }
    if (!this.simdiki) return 0;
    const i = Math.floor(this.konum);
    const f = this.konum - i;
    const a = this.simdiki[i];
    let b = a;
    if (i + 1 < this.simdiki.length) b = this.simdiki[i + 1];
    else if (this.kuyruk.length > 0) b = this.kuyruk[0][0];
    this.konum += this.adim;
    this.bekleyenOrnek = Math.max(0, this.bekleyenOrnek - this.adim);
    return a + (b - a) * f;
  }

  process(girisler, ciktilar) {
    const cikis = ciktilar[0][0];
    if (!this.caliyor && this.kuyruk.length > 0) {
      const birikmis = this.bekleyenOrnek / this.kaynakHz;
      if (birikmis >= this.onTampon || currentTime - this.ilkGelis >= this.onTampon) {
        this.caliyor = true;
        this.simdiki = this.kuyruk.shift();
        this.konum = 0;
        this.ilkGelis = -1;
      }
    }
    for (let i = 0; i < cikis.length; i++) {
      cikis[i] = this.caliyor ? this.ornek() : 0;
      if (this.caliyor && !this.simdiki) {
        this.caliyor = false;
        this.sonBosalma = currentTime;
        this.bekleyenOrnek = 0;
      }
    }
    if (this.solma) {
      for (let i = 0; i < cikis.length && i < this.solma.length; i++) cikis[i] += this.solma[i];
      this.solma = null;
    }
    for (let c = 1; c < ciktilar[0].length; c++) ciktilar[0][c].set(cikis);
    if (currentTime - this.sonBildirim >= 0.05) this.bildir();
    return true;
  }

  bildir() {
    this.sonBildirim = currentTime;
    this.port.postMessage({
      kuyrukSn: this.bekleyenOrnek / this.kaynakHz,
      biten: this.biten,
      eksik: this.eksik,
      caliyor: this.caliyor,
    });
  }
}

registerProcessor('ostrevo-yakalayici', Yakalayici);
registerProcessor('ostrevo-oynatici', Oynatici);
