// What the browser tests share: Debian's Chromium launched headless, and a scenario run on one
// page with the page's errors and console errors collected (a 409, an event overtaken by a newer
// one, is expected). On a failure it prints what the page showed; VIALUNA_SCREENSHOT=file.png
// keeps a picture of it.
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { chromium } = require(path.join(__dirname, '..', '..', 'web', 'node_modules', 'playwright-core'));

function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs `scenario(page)` on a new page opened at `url` and prints "ok <name>", or "FALHOU <name>"
// with the reason and sets the exit code. Options: viewport, timeout, context (more options of the
// browser context), watch(page) before the page loads, onFailure(page) for more to print.
async function runPage(name, url, scenario, options = {}) {
  if (!url) {
    console.error(`uso: node ${path.basename(process.argv[1])} URL`);
    process.exit(2);
  }
  const browser = await launch();
  const problems = [];
  let page = null;
  try {
    const context = await browser.newContext({ viewport: options.viewport || { width: 1280, height: 800 },
      ...(options.context || {}) });
    page = await context.newPage();
    page.setDefaultTimeout(options.timeout || 15000);
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/409/.test(m.text())) problems.push('console: ' + m.text());
    });
    if (options.watch) options.watch(page);
    await page.goto(url);
    await scenario(page);
    assert.deepEqual(problems, []);
    console.log('ok ' + name);
  } catch (e) {
    console.error(`FALHOU ${name}: ` + (e && e.stack ? e.stack : e));
    for (const p of problems) console.error(p);
    if (page) {
      for (const t of await page.locator('[role=alertdialog]').allTextContents().catch(() => [])) console.error('mensagem: ' + t);
      if (options.onFailure) await options.onFailure(page).catch(() => {});
      console.error('página: ' + (await page.evaluate(() => document.body.innerText).catch(() => '')).slice(0, 3000));
      if (process.env.VIALUNA_SCREENSHOT) await page.screenshot({ path: process.env.VIALUNA_SCREENSHOT }).catch(() => {});
    }
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

// Signs in as a person does: the login and the password typed key by key, Enter in the password.
async function signIn(page, login, password) {
  await page.getByRole('textbox', { name: 'Usuário' }).pressSequentially(login);
  await page.getByLabel('Senha').pressSequentially(password);
  await page.getByLabel('Senha').press('Enter');
}

// How the PDF shown in the topmost window's frame is fitted, once Chromium's viewer has drawn it:
// { zoom, filled } where filled is the share of the frame's width the page takes (1: fitted to
// the width). The page's width comes from the PDF's own MediaBox.
async function pdfFit(page, timeout = 15000) {
  const src = await page.evaluate(() => {
    const layers = window.VialunaForms.layers;
    const top = layers[layers.length - 1];
    const frame = top && top.form && top.form.el.querySelector('iframe[src]');
    return frame ? frame.getAttribute('src') : '';
  });
  assert.ok(src, 'no document in the frame');
  const address = src.split('#')[0];
  const pdf = await page.evaluate(async (u) => (await (await fetch(u)).text()).slice(0, 200000), address);
  const box = /\/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\]/.exec(pdf);
  assert.ok(box, 'no MediaBox in ' + address);
  const pageWidth = ((Number(box[3]) - Number(box[1])) * 96) / 72;
  const frameWidth = await page.locator(`iframe[src="${src}"]`).evaluate((f) => f.clientWidth);
  const deadline = Date.now() + timeout;
  let last = null;
  for (;;) {
    const viewer = page.frames().find((f) => f.url().startsWith('chrome-extension://') && f.parentFrame() &&
      f.parentFrame().url().split('#')[0].endsWith(address));
    if (viewer) {
      const text = await viewer.locator('#zoom-controls input').inputValue({ timeout: 1000 }).catch(() => '');
      const zoom = parseFloat(text) / 100;
      if (zoom > 0) {
        last = { zoom, filled: (zoom * pageWidth) / frameWidth };
        if (last.filled > 0.9 && last.filled <= 1.01) return last;
      }
    }
    if (Date.now() > deadline) return last || { zoom: 0, filled: 0 };
    await page.waitForTimeout(100);
  }
}

module.exports = { launch, runPage, signIn, pdfFit };
