// The page's style sheet: the program's own rules, then Bootstrap without the rules that nothing
// of the program can use. A class is kept when its name appears as a word in the browser client
// or in the C++ of the screens and the platform (where captions and classes are written).
//
// usage: node purge_styles.mjs OWN_CSS BOOTSTRAP_CSS OUT_CSS CONTENT_FILE...
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { PurgeCSS } from 'purgecss';

const [own, bootstrap, out, ...content] = process.argv.slice(2);
const [purged] = await new PurgeCSS().purge({
  css: [bootstrap],
  content: content.map((file) => ({ raw: readFileSync(file, 'utf8'), extension: 'html' })),
  // Words of any program text: letters, digits, "-" and "_" (the class "alert-warning" of
  // 'alert-' + kind is listed below, being made at run time).
  defaultExtractor: (text) => text.match(/[A-Za-z0-9_-]+/g) || [],
  safelist: {
    standard: ['html', 'body', /^alert-/],
  },
  keyframes: true,
  fontFace: true,
  variables: false,
});
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, readFileSync(own, 'utf8') + purged.css.replace(/\/\*# sourceMappingURL=.*?\*\//g, '') + '\n');
