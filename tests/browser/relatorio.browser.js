// The report viewer in headless Chromium (Debian's): Imprimir opens it over the opener, the
// header names the document, the frame shows the PDF the server wrote, Fechar closes it; then
// the same for the package report. The PDFs the page fetched are saved in FOLDER (with their
// addresses) for the test to compare with the cache files.
// Usage: node relatorio.browser.js URL FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, pdfFit } = require('./browser_page');

const [url, folder] = process.argv.slice(2);
const TIMEOUT = 30000;

// A button by its label; the icon before it is part of its accessible name.
function button(page, label) {
  return page.getByRole('button', { name: new RegExp('(^|\\s)' + label + '$') });
}

async function printAndClose(page, label, header, file) {
  // The frame's own request for the document, as the page makes it.
  const fetched = page.waitForResponse((r) => new URL(r.url()).pathname.startsWith('/cache/'));
  await button(page, label).click();
  const viewer = page.getByRole('dialog', { name: 'Relatório' });
  await viewer.waitFor();
  assert.equal(await viewer.locator('[data-name="UniLabel12"] p.h2 b').textContent(), header);
  const panel = viewer.locator('[data-name="UniContainerPanel1"]');
  assert.equal(await panel.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(0, 157, 79)');
  const fechar = viewer.getByRole('button', { name: 'Fechar' });
  assert.ok(await fechar.evaluate((n) => n.classList.contains('BotaoVermelho')));
  assert.equal(await fechar.locator('i.fa.fa-sign-out.fa-2x + br').count(), 1);

  const frame = viewer.locator('iframe[title="Documento"]');
  // The document's own address, with the open parameters that fit it to the frame's width.
  await page.waitForFunction(() => {
    const f = document.querySelector('iframe[title="Documento"]');
    return f && /^\/cache\/[0-9a-f]+\.pdf#navpanes=0&view=FitH$/.test(f.getAttribute('src') || '');
  });
  const src = (await frame.getAttribute('src')).split('#')[0];
  // The frame fills the viewer under the header.
  const box = await frame.boundingBox();
  const pageBox = page.viewportSize();
  assert.ok(box.width > pageBox.width * 0.9 && box.height > pageBox.height * 0.7, JSON.stringify(box));

  // The frame loaded the document and the browser shows it with its own PDF viewer.
  const response = await fetched;
  assert.equal(new URL(response.url()).pathname, src);
  assert.equal(response.status(), 200);
  assert.equal(response.headers()['content-type'], 'application/pdf');
  const shown = (await response.body()).toString();
  assert.match(shown, /type="application\/pdf"/, shown.slice(0, 300));
  assert.ok(page.frames().some((f) => new URL(f.url()).pathname === src), 'the frame navigated to the document');
  // Shown fitted to the frame's width, the thumbnails' sidebar closed.
  const fit = await pdfFit(page);
  assert.ok(fit.filled > 0.9 && fit.filled <= 1.01, 'the page fills the frame\'s width: ' + JSON.stringify(fit));

  // The same address fetched by the page, with its session: the bytes go to the test.
  const got = await page.evaluate(async (u) => {
    const r = await fetch(u);
    const bytes = new Uint8Array(await r.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return { status: r.status, type: r.headers.get('content-type'), base64: btoa(text) };
  }, src);
  assert.equal(got.status, 200);
  assert.equal(got.type, 'application/pdf');
  const body = Buffer.from(got.base64, 'base64');
  assert.equal(body.subarray(0, 5).toString(), '%PDF-');
  fs.writeFileSync(path.join(folder, file), body);
  fs.writeFileSync(path.join(folder, file + '.url'), src + '\n');

  // Another browser, without this session, does not get it.
  const stranger = await page.context().browser().newContext();
  const refused = await stranger.request.get(new URL(src, page.url()).href);
  assert.notEqual(refused.headers()['content-type'], 'application/pdf');
  await stranger.close();

  await fechar.click();
  await viewer.waitFor({ state: 'detached' });
  await button(page, label).waitFor();
}

async function scenario(page) {
  await button(page, 'Imprimir').waitFor();
  await printAndClose(page, 'Imprimir', ' :: Contrato ::', 'contrato.pdf');
  await printAndClose(page, 'Imprimir relatório', ' :: PACOTE ::', 'pacote.pdf');
}

const requests = [];
runPage('relatorio', url, scenario, {
  timeout: TIMEOUT,
  watch: (page) => page.on('response', (r) => requests.push(r.status() + ' ' + r.url())),
  onFailure: async () => {
    for (const r of requests) console.error(r);
  },
});
