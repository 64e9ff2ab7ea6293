// The check-in at the bus door on two tablets (800 × 1280) in headless Chromium (Debian's): each
// signs in, opens Contratos, filters the package and presses Embarque. The first finds a
// passenger by the search box and marks him with the large button; the second, a passenger at
// the end of the scrolling list; each sees the other's mark and the counters move without a
// touch, through the screen's timer. The cancelled contract's passenger is never listed.
// Usage: node embarque.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { launch, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 15000;
const TICK_BOUND = 8000;  // nothing but the timer makes the page ask again
const TABLET = { width: 800, height: 1280 };

async function waitText(locator, expected, timeout) {
  await locator.page().waitForFunction(
    ([node, want]) => node.textContent.trim() === want,
    [await locator.elementHandle(), expected],
    { timeout: timeout || TIMEOUT },
  );
}

async function counters(screen) {
  const a = (await screen.locator('[data-name="lbembarcados"]').textContent()).trim();
  const b = (await screen.locator('[data-name="lbfaltam"]').textContent()).trim();
  return a + '|' + b;
}

async function waitCounters(screen, expected, timeout) {
  await waitText(screen.locator('[data-name="lbembarcados"]'), expected.split('|')[0], timeout);
  await waitText(screen.locator('[data-name="lbfaltam"]'), expected.split('|')[1], timeout);
}

// Signs in, opens Contratos, filters the package and opens the check-in screen.
async function openEmbarque(page, login, password) {
  await signIn(page, login, password);
  await page.getByRole('button', { name: 'Contratos' }).click();
  const contratos = page.locator('[data-name="TFormContrato"]');
  await contratos.waitFor();
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await waitText(contratos.locator('[data-name="UniLabel9"]'), '30');
  const embarque = contratos.getByRole('button', { name: 'Embarque' });
  assert.ok(await embarque.evaluate((n) => n.classList.contains('BotaoAzul')));
  await embarque.click();
  const screen = page.locator('[data-name="TFormEmbarque"]');
  await screen.waitFor();
  await waitText(screen.locator('[data-name="lbpacote"]'), 'Pacote 1 - SERRA GAÚCHA');
  return screen;
}

async function scenario(browser) {
  const contextA = await browser.newContext({ viewport: TABLET, hasTouch: true });
  const contextB = await browser.newContext({ viewport: TABLET, hasTouch: true });
  const pageA = await contextA.newPage();
  const pageB = await contextB.newPage();
  for (const page of [pageA, pageB]) {
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/409/.test(m.text())) problems.push('console: ' + m.text());
    });
    await page.goto(url);
  }
  globalThis.debugPage = pageA;

  const a = await openEmbarque(pageA, 'VENDEDOR', 'venda 2');
  assert.equal(await counters(a), 'Embarcados: 0|Faltam: 30');
  assert.equal(await a.getByText('ANA CANCELADA').count(), 0, 'a cancelled contract is not listed');
  // The list scrolls inside the screen; the screen itself fits the tablet's width.
  const lista = a.locator('[data-name="lista"]');
  assert.ok(await lista.evaluate((n) => getComputedStyle(n).overflowY === 'auto' && n.scrollHeight > n.clientHeight));
  assert.ok(await a.evaluate((n) => n.scrollWidth <= n.clientWidth + 1), 'nothing wider than the tablet');

  // The search by name, accents aside; Enter applies it.
  const busca = a.getByRole('textbox', { name: 'Buscar' });
  await busca.pressSequentially('joao');
  await busca.press('Enter');
  await a.locator('[data-name="linha_101"]').waitFor({ state: 'hidden' });
  const marcar = a.getByRole('button', { name: 'Embarcou: JOÃO CONCEIÇÃO' });
  const box = await marcar.boundingBox();
  assert.ok(box.width >= 150 && box.height >= 60, 'a large touch target: ' + JSON.stringify(box));
  assert.ok(box.x + box.width <= TABLET.width, 'the button is on the screen: ' + JSON.stringify(box));
  assert.ok(await marcar.evaluate((n) => n.classList.contains('BotaoVerde')));
  await marcar.tap();
  await waitCounters(a, 'Embarcados: 1|Faltam: 29');
  const desfazer = a.getByRole('button', { name: 'Desfazer embarque: JOÃO CONCEIÇÃO' });
  await desfazer.waitFor();
  assert.ok(await desfazer.evaluate((n) => n.classList.contains('BotaoCinza')));
  assert.match((await a.locator('[data-name="situacao_1"]').textContent()).trim(), /^Embarcou em \d\d\/\d\d\/\d{4} \d\d:\d\d por VENDEDOR$/);

  // The second tablet sees the first mark, and marks the last passenger of the list.
  const b = await openEmbarque(pageB, 'CHEFE', 'chefe 1');
  assert.equal(await counters(b), 'Embarcados: 1|Faltam: 29');
  const ultimo = b.getByRole('button', { name: 'Embarcou: PASSAGEIRO 29' });
  await ultimo.scrollIntoViewIfNeeded();
  await ultimo.tap();
  await waitCounters(b, 'Embarcados: 2|Faltam: 28');

  // The first tablet hears of it by its timer alone (a tick a second; the bound is loose so that
  // a loaded machine does not fail it: how soon is the benchmark's to tell).
  await waitCounters(a, 'Embarcados: 2|Faltam: 28', TICK_BOUND);
  // ... and an undo on the first, once confirmed, reaches the second the same way.
  await desfazer.tap();
  const pergunta = pageA.getByRole('alertdialog').filter({ hasText: 'Deseja desfazer o embarque de JOÃO CONCEIÇÃO?' });
  await pergunta.getByRole('button', { name: 'Não' }).tap();
  await pergunta.waitFor({ state: 'detached' });
  assert.equal(await counters(a), 'Embarcados: 2|Faltam: 28');
  await desfazer.tap();
  await pergunta.getByRole('button', { name: 'Sim' }).tap();
  await waitCounters(a, 'Embarcados: 1|Faltam: 29');
  await waitCounters(b, 'Embarcados: 1|Faltam: 29', TICK_BOUND);
  await a.getByRole('button', { name: 'Embarcou: JOÃO CONCEIÇÃO' }).tap();
  await waitCounters(b, 'Embarcados: 2|Faltam: 28', TICK_BOUND);
}

const problems = [];

(async () => {
  if (!url) {
    console.error('uso: node embarque.browser.js URL');
    process.exit(2);
  }
  const browser = await launch();
  try {
    await scenario(browser);
    assert.deepEqual(problems, []);
    console.log('ok embarque');
  } catch (e) {
    console.error('FALHOU embarque: ' + (e && e.stack ? e.stack : e));
    if (process.env.VIALUNA_DEBUG_SHOT && globalThis.debugPage) {
      await globalThis.debugPage.screenshot({ path: process.env.VIALUNA_DEBUG_SHOT });
      console.error(await globalThis.debugPage.evaluate(() => document.body.innerText));
    }
    for (const p of problems) console.error(p);
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
