// The users and bus models screens in headless Chromium (Debian's).
//   usuarios: a supervisor sets a user's password in the grid's row editor; neither it nor any
//             stored hash ever reaches the page; the user then signs in with it.
//   modelos:  a supervisor links a picture to a bus model through the upload dialog and sees it;
//             a file that is no picture, and one too big, are refused.
// Usage: node registers.browser.js URL usuarios|modelos [PICTURE]
'use strict';

const path = require('path');
const fs = require('fs');
const assert = require('assert/strict');
const { launch, signIn } = require('./browser_page');

const [url, scenario, picturePath] = process.argv.slice(2);
const TIMEOUT = 30000;  // generous: two browsers and a build may share two cores
const NEW_PASSWORD = 'Nova#Senha9';

// Signed in: the menu is showing.
async function entra(page, login, password) {
  await signIn(page, login, password);
  await page.getByRole('button', { name: 'Clientes' }).waitFor();
}

async function column(grid, index) {
  return grid.locator('tbody tr').evaluateAll((rows, i) => rows.map((r) => r.cells[i].textContent), index);
}

async function usuarios(browser, page, replies) {
  await entra(page, 'CHEFE', 'Chefe#1');
  await page.getByRole('button', { name: 'Usuários' }).click();
  const screen = page.getByRole('dialog', { name: 'Usuários' });
  await screen.waitFor();
  const grid = screen.getByRole('grid');
  // Listed at once, by login; the password column holds a mask (login is the third column after
  // the row indicator, the password the seventh).
  await grid.getByText('VENDEDOR', { exact: true }).waitFor();
  assert.deepEqual(await column(grid, 3), ['CHEFE', 'VENDEDOR']);
  assert.deepEqual(await column(grid, 7), ['••••••', '••••••']);

  await grid.getByRole('row').filter({ hasText: 'VENDEDOR' }).dblclick();
  const senha = grid.getByLabel('Senha', { exact: true });
  await senha.waitFor();
  assert.equal(await senha.getAttribute('type'), 'password');
  assert.equal(await senha.inputValue(), '');
  await senha.pressSequentially(NEW_PASSWORD);
  await senha.press('Enter');
  await senha.waitFor({ state: 'detached' });
  assert.deepEqual(await column(grid, 7), ['••••••', '••••••']);
  await screen.getByRole('button', { name: 'Fechar' }).click();
  await screen.waitFor({ state: 'detached' });

  // Nothing the page holds or heard carries the password or a hash.
  const html = await page.content();
  for (const secret of [NEW_PASSWORD, '$argon2', 'venda 2']) {
    assert.ok(!html.includes(secret), 'the page holds ' + secret);
    for (const body of replies) assert.ok(!body.includes(secret), 'a reply carries ' + secret);
  }
  assert.ok(replies.length > 0);

  // The user signs in with the new password, in another browser.
  const other = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page2 = await other.newPage();
  page2.setDefaultTimeout(TIMEOUT);
  await page2.goto(url);
  await entra(page2, 'VENDEDOR', NEW_PASSWORD);
  assert.equal(await page2.getByRole('button', { name: 'Usuários' }).isEnabled(), false);
}

async function chooseFile(page, screen, file) {
  await screen.getByRole('button', { name: 'Vincular imagem' }).click();
  const dialog = page.getByRole('dialog', { name: 'Enviar arquivo' });
  await dialog.waitFor();
  await dialog.getByLabel('Escolher arquivo').setInputFiles(file);
  await dialog.getByRole('button', { name: 'Enviar', exact: true }).click();
  return dialog;
}

async function modelos(page) {
  const bytes = fs.readFileSync(picturePath);
  await entra(page, 'CHEFE', 'Chefe#1');
  await page.getByRole('button', { name: 'Ônibus' }).click();
  const screen = page.getByRole('dialog', { name: 'Modelos de ônibus' });
  await screen.waitFor();
  assert.equal(await screen.locator('[data-name="UniLabel12"] p.h2 b').textContent(), ' :: Modelos de ônibus ::');
  const grid = screen.getByRole('grid');
  await grid.getByText('LEITO', { exact: true }).waitFor();
  await grid.getByRole('row').filter({ hasText: 'LEITO' }).click();
  const image = screen.getByRole('img', { name: 'Imagem do modelo' });

  // Not a picture, whatever its name: a message, nothing shown.
  let dialog = await chooseFile(page, screen, { name: 'onibus.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('\x7fELF\x02\x01\x01 programa') });
  await dialog.waitFor({ state: 'detached' });
  const alert = page.getByRole('alertdialog');
  await alert.getByText('Atenção! O arquivo enviado não é uma imagem. Envie uma imagem JPEG, PNG, GIF ou WebP.').waitFor();
  await alert.getByRole('button', { name: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });
  assert.equal(await image.count(), 0);

  // Too big: the dialog says so before sending anything.
  dialog = await chooseFile(page, screen, { name: 'grande.jpg', mimeType: 'image/jpeg', buffer: Buffer.concat([bytes, Buffer.alloc(5 * 1024 * 1024)]) });
  await dialog.getByText('Erro no envio: o arquivo é grande demais (máximo de 5 MiB).').waitFor();
  await dialog.getByRole('button', { name: 'Cancelar' }).click();
  await dialog.waitFor({ state: 'detached' });

  // The picture: shown on the model at once, served as what it is.
  dialog = await chooseFile(page, screen, picturePath);
  await dialog.waitFor({ state: 'detached' });
  await image.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector('img[alt="Imagem do modelo"]');
    return img && img.complete && img.naturalWidth > 0;
  });
  const served = await image.evaluate(async (img) => {
    const r = await fetch(img.src);
    return { type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
  });
  assert.deepEqual(served, { type: 'image/jpeg', size: bytes.length });

  // Another model has none; back on this one, the picture is there.
  await grid.getByRole('row').filter({ hasText: 'EXECUTIVO' }).click();
  await image.waitFor({ state: 'hidden' });
  await grid.getByRole('row').filter({ hasText: 'LEITO' }).click();
  await image.waitFor();
}

(async () => {
  if (!url || !['usuarios', 'modelos'].includes(scenario) || (scenario === 'modelos' && !picturePath)) {
    console.error('uso: node registers.browser.js URL usuarios|modelos [IMAGEM]');
    process.exit(2);
  }
  const browser = await launch();
  const problems = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/409/.test(m.text())) problems.push('console: ' + m.text());
    });
    const replies = [];
    page.on('response', async (r) => {
      if (!r.url().includes('/session/')) return;
      try {
        replies.push(await r.text());
      } catch (e) {
        // a reply without a body (the keep-alive)
      }
    });
    await page.goto(url);
    if (scenario === 'usuarios') await usuarios(browser, page, replies);
    else await modelos(page);
    assert.deepEqual(problems, []);
    console.log('ok ' + scenario);
  } catch (e) {
    console.error('FALHOU ' + scenario + ': ' + (e && e.stack ? e.stack : e));
    for (const p of problems) console.error(p);
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
