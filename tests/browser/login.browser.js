// Signing in through the real page in headless Chromium (Debian's): the login screen, Enter, the
// wrong-password message, the footer link, then the main menu for a supervisor and for an
// ordinary user. Usage: node login.browser.js URL SITE_URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { launch } = require('./browser_page');

const [url, siteUrl] = process.argv.slice(2);
const TIMEOUT = 30000;  // generous: two browsers and a build may share two cores

const BUTTONS = [
  // name, colour class, computed background, supervisors only
  ['Clausulas', 'BotaoVerde', 'rgb(92, 184, 92)', true],
  ['Usuários', 'BotaoVerde', 'rgb(92, 184, 92)', true],
  ['Clientes', 'BotaoAmarelo', 'rgb(255, 255, 0)', false],
  ['Ônibus', 'BotaoLaranja', 'rgb(255, 165, 0)', true],
  ['Pacotes', 'BotaoVermelho', 'rgb(217, 83, 79)', true],
  ['Contratos', 'BotaoAzul', 'rgb(23, 162, 184)', false],
  ['Backup', 'BotaoCinza', 'rgb(108, 117, 125)', true],
];

async function signIn(page, login, password) {
  const usuario = page.getByRole('textbox', { name: 'Usuário' });
  await usuario.fill('');
  await usuario.pressSequentially(login);
  await usuario.press('Enter');
  // Enter moved the focus on to the password.
  await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('aria-label') === 'Senha');
  const senha = page.getByLabel('Senha');
  await senha.fill('');
  await senha.pressSequentially(password);
  await senha.press('Enter');
}

async function loginScreen(page) {
  const header = page.locator('[data-name="UniContainerPanel1"]');
  await header.waitFor();
  assert.equal(await header.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(0, 157, 79)');
  assert.ok(await header.evaluate((n) => n.classList.contains('header-custom')));
  assert.equal(await page.locator('[data-name="UniLabel4"] p.h3 b').textContent(), 'CONTROLE DE PACOTES');
  const entrar = page.getByRole('button', { name: 'Entrar' });
  assert.equal(await entrar.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(108, 117, 125)');
  assert.equal(await entrar.locator('i.fa.fa-check-square.fa-2x').count(), 1);
  assert.equal(await page.getByLabel('Senha').getAttribute('type'), 'password');
  assert.equal(await page.getByLabel('Senha').getAttribute('placeholder'), 'Senha...');
  assert.equal(await page.getByRole('textbox', { name: 'Usuário' }).getAttribute('placeholder'), 'Login...');
  // The focus starts in usuario.
  await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('aria-label') === 'Usuário');
}

async function menu(page, supervisor) {
  await page.locator('[data-name="UniLabel12"]').getByText(':: CONTROLE DE CONTRATOS E PACOTES ::').waitFor();
  assert.equal(await page.locator('[data-name="UniLabel4"]').count(), 0, 'the login screen is gone');
  for (const [name, cls, background, supervisorsOnly] of BUTTONS) {
    const b = page.getByRole('button', { name });
    assert.ok(await b.isVisible(), name);
    assert.ok(await b.evaluate((n, c) => n.classList.contains(c), cls), name);
    assert.equal(await b.evaluate((n) => getComputedStyle(n).backgroundColor), background, name);
    assert.equal(await b.isEnabled(), supervisor || !supervisorsOnly, name);
  }
}

(async () => {
  if (!url || !siteUrl) {
    console.error('uso: node login.browser.js URL SITE_URL');
    process.exit(2);
  }
  const browser = await launch();
  const problems = [];
  try {
    const watch = (page) => {
      page.setDefaultTimeout(TIMEOUT);
      page.on('pageerror', (e) => problems.push('page error: ' + e.message));
      page.on('console', (m) => m.type() === 'error' && problems.push('console: ' + m.text()));
    };

    // A supervisor: a wrong password first, then the right one.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // The maker's site is not fetched from the network: the test answers for it.
    await context.route((u) => u.href.startsWith(siteUrl), (r) => r.fulfill({ body: 'site', contentType: 'text/plain' }));
    const page = await context.newPage();
    watch(page);
    await page.goto(url);
    await loginScreen(page);

    await signIn(page, 'chefe', 'errada');
    const dialog = page.getByRole('alertdialog');
    await dialog.getByText('Usuário ou senha incorretos!').waitFor();
    await dialog.getByRole('button', { name: 'OK' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The focus is back in usuario with its text selected; the boxes keep what was typed.
    await page.waitForFunction(() => {
      const a = document.activeElement;
      return a && a.getAttribute('aria-label') === 'Usuário' && a.selectionStart === 0 && a.selectionEnd === a.value.length;
    });
    assert.equal(await page.getByRole('textbox', { name: 'Usuário' }).inputValue(), 'CHEFE');
    assert.equal(await page.getByLabel('Senha').inputValue(), 'errada');

    // The footer link opens the maker's site in a new window.
    const footer = page.locator('[data-name="UniLabel3"]');
    await footer.hover();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-name="UniLabel3"]')).fontWeight === '700');
    const [popup] = await Promise.all([context.waitForEvent('page'), footer.click()]);
    await popup.waitForURL((u) => u.href.startsWith(siteUrl));
    await popup.close();

    await signIn(page, 'chefe', 'Chefe#1');
    await menu(page, true);

    // An ordinary user, in another browser.
    const other = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page2 = await other.newPage();
    watch(page2);
    await page2.goto(url);
    await loginScreen(page2);
    await signIn(page2, 'vendedor', 'venda 2');
    await menu(page2, false);

    assert.deepEqual(problems, []);
    console.log('ok login');
  } catch (e) {
    console.error('FALHOU login: ' + (e && e.stack ? e.stack : e));
    for (const p of problems) console.error(p);
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
