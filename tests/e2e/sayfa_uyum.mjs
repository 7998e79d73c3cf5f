// The phone page's scripts against the oldest browsers the page supports (README, "The phone
// page"): every inline script of telefon.html and every .js file beside it is parsed as ES2021
// and checked with the browsers' compatibility data, so an API newer than the floor fails here
// instead of on someone's phone. A feature the page tests for first ('x' in navigator) passes.
//
//   node sayfa_uyum.mjs <app/web>
import { ESLint } from 'eslint';
import compat from 'eslint-plugin-compat';
import fs from 'node:fs';
import path from 'node:path';

// Safari 14.5 on iPhones is 14.1 on the Mac; these are the first with AudioWorklet everywhere.
export const TARAYICILAR = ['ios_saf >= 14.5', 'safari >= 14.1', 'chrome >= 90', 'firefox >= 90'];

const web = process.argv[2];
if (!web) {
  console.error('kullanım: node sayfa_uyum.mjs <web klasörü>');
  process.exit(2);
}

const eslint = new ESLint({
  cwd: path.resolve(web),
  overrideConfigFile: true,
  overrideConfig: [{
    files: ['**/*.js', '**/*.html'],
    plugins: { compat },
    // ES2022 brings class fields and private methods, which Safari 14 lacks in part.
    languageOptions: { ecmaVersion: 2021, sourceType: 'script' },
    settings: { browsers: TARAYICILAR, lintAllEsApis: true },
    rules: { 'compat/compat': 'error' },
  }],
});

// Inline scripts keep their line numbers: the text before each is replaced by as many newlines.
const betikler = [];
for (const ad of fs.readdirSync(web).sort()) {
  const yol = path.join(web, ad);
  if (ad.endsWith('.js')) betikler.push({ yol, metin: fs.readFileSync(yol, 'utf8') });
  if (!ad.endsWith('.html')) continue;
  const html = fs.readFileSync(yol, 'utf8');
  for (const m of html.matchAll(/<script(?:\s[^>]*)?>([\s\S]*?)<\/script>/g)) {
    if (!m[1].trim()) continue;
    const once = html.slice(0, m.index + m[0].indexOf('>') + 1);
    betikler.push({ yol, metin: '\n'.repeat(once.split('\n').length - 1) + m[1] });
  }
}
if (!betikler.length) {
  console.error(`${web}: denetlenecek betik yok`);
  process.exit(1);
}

let hata = 0;
for (const b of betikler) {
  const [sonuc] = await eslint.lintText(b.metin, { filePath: path.resolve(b.yol) });
  for (const m of sonuc.messages) {
    hata++;
    console.error(`${b.yol}:${m.line}:${m.column}: ${m.message}`);
  }
}
console.log(`${betikler.length} betik denetlendi (${TARAYICILAR.join(', ')}): ${hata} sorun`);
process.exit(hata ? 1 : 0);
