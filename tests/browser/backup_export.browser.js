// The backup and the passenger list export in headless Chromium (Debian's): the page covered
// with the action's own message while it runs, the export's file downloaded under its name,
// the menu's Backup. Usage: node backup_export.browser.js backup URL | export URL FLAG SAVE_AS
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { launch } = require('./browser_page');

const [scenario, url, flag, saveAs] = process.argv.slice(2);
const TIMEOUT = 30000;

const scenarios = {
  // A supervisor signs in and presses Backup: the page is covered while it runs, then nothing
  // is said.
  async backup(page) {
    const usuario = page.getByRole('textbox', { name: 'Usuário' });
    await usuario.pressSequentially('CHEFE');
    await page.getByLabel('Senha').pressSequentially('Chefe#1');
    await page.getByRole('button', { name: 'Entrar' }).click();
    const backup = page.getByRole('button', { name: 'Backup' });
    await backup.waitFor();
    await backup.click();
    await page.locator('.vl-mask').waitFor({ state: 'hidden' });
    // The reply has been applied: a message would be on the page by now.
    assert.equal(await page.getByRole('alertdialog').count(), 0);
  },

  // "Gerar planilha": its message covers the page until the handler (which waits for FLAG)
  // has ended; the file arrives as a download; then the success message.
  async export(page) {
    const button = page.getByRole('button', { name: 'Gerar planilha' });
    await button.waitFor();
    const download = page.waitForEvent('download');
    await button.click();
    const mask = page.locator('.vl-mask');
    await mask.locator('[role="status"]').getByText('Gerando planilha...').waitFor();
    assert.ok(await mask.isVisible());
    fs.writeFileSync(flag, 'pode seguir');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'excursão ç_sul.csv');
    await file.saveAs(saveAs);
    await page.getByRole('alertdialog').getByText('Arquivo gerado com sucesso!').waitFor();
    await mask.waitFor({ state: 'hidden' });
  },
};

(async () => {
  const run = scenarios[scenario];
  if (!run || !url) {
    console.error('uso: node backup_export.browser.js backup|export URL [FLAG SAVE_AS]');
    process.exit(2);
  }
  const browser = await launch();
  const problems = [];
  let page = null;
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/409/.test(m.text())) problems.push('console: ' + m.text());
    });
    await page.goto(url);
    await page.locator('.vl-form').first().waitFor();
    await run(page);
    assert.deepEqual(problems, []);
    console.log('ok ' + scenario);
  } catch (e) {
    console.error('FALHOU ' + scenario + ': ' + (e && e.stack ? e.stack : e));
    for (const p of problems) console.error(p);
    try {
      console.error('página: ' + (await page.evaluate(() => document.body.innerText)).slice(0, 2000));
    } catch (_) {}
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
