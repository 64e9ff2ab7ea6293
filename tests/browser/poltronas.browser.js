// The seat map in headless Chromium (Debian's), two browsers at once, each opening the map of its
// own contract from a stand-in for the contracts screen's Poltronas:
//   the dialog, the front and rear pictures and the 56 seats where the plan puts them, green;
//   both browsers click the same free seat at the same moment: one gets it (blue, "sua"), the
//   other is told who has it ("Ops!") and sees it red ("ocupada");
//   the loser takes another seat with the keyboard alone, frees it after the question, and
//   Escape closes the map.
// Prints "vencedor: 1" or "vencedor: 2" (the contract that got the seat).
// Usage: node poltronas.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { launch } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 30000;  // generous: two browsers and a build may share two cores
const GREEN = 'rgb(0, 128, 0)';
const BLUE = 'rgb(0, 0, 255)';
// Another contract's red (#FF0000) reads at under 4.5:1 on the seat: it is darkened until it does.
const RED = 'rgb(217, 0, 0)';

const seat = (map, n) => map.locator(`[data-name="UniBitBtn${n}"] button`);

async function state(map, n) {
  return seat(map, n).evaluate((b) => ({ name: b.getAttribute('aria-label'), color: getComputedStyle(b).color }));
}

async function waitState(page, n, name) {
  await page.waitForFunction(
    ([n, name]) => {
      const b = document.querySelector(`[data-name="UniBitBtn${n}"] button`);
      return b && b.getAttribute('aria-label') === name;
    },
    [n, name],
  );
}

async function openMap(page, contrato) {
  await page.goto(url);
  await page.getByRole('button', { name: `Poltronas do contrato ${contrato}` }).click();
  const map = page.getByRole('dialog', { name: 'Definição da(s) poltrona(s) no ônibus' });
  await map.waitFor();
  await map.getByRole('button', { name: 'Poltrona 56, livre', exact: true }).waitFor();
  return map;
}

// The plan: 14 rows from x = 84, 56 px apart; from the top 4k+3, 4k+4, 4k+2, 4k+1, 52 px square.
async function checkLayout(page, map) {
  const area = await map.locator('[data-name="UniPanel1"]').boundingBox();
  assert.equal(Math.round(area.width), 928);
  assert.equal(Math.round(area.height), 250);
  assert.equal(await map.locator('[data-name="UniPanel1"]').evaluate((n) => getComputedStyle(n).backgroundColor),
    'rgb(0, 128, 64)');
  const body = await map.locator('.vl-form-body').boundingBox();
  assert.equal(Math.round(area.y - body.y), 272, 'the bus picture above the seats');
  // The whole map fits: the buttons below the seats are not cut.
  const fechar = await map.getByRole('button', { name: 'Fechar' }).boundingBox();
  assert.equal(Math.round(fechar.height), 84);
  assert.ok(fechar.y + fechar.height <= body.y + body.height + 0.5, JSON.stringify({ fechar, body }));
  assert.ok(Math.abs(body.height - 612) <= 2, 'map body ' + body.height);

  const tops = [6, 62, 136, 192];
  for (let k = 0; k < 14; k++) {
    const seats = [4 * k + 3, 4 * k + 4, 4 * k + 2, 4 * k + 1];
    for (let place = 0; place < 4; place++) {
      const n = seats[place];
      const b = map.getByRole('button', { name: `Poltrona ${String(n).padStart(2, '0')}, livre`, exact: true });
      const box = await b.boundingBox();
      assert.deepEqual([Math.round(box.x - area.x), Math.round(box.y - area.y), Math.round(box.width), Math.round(box.height)],
        [84 + 56 * k, tops[place], 52, 52], `seat ${n}`);
      const s = await b.evaluate((e) => ({ text: e.textContent, color: getComputedStyle(e).color,
        weight: getComputedStyle(e).fontWeight, cursor: getComputedStyle(e).cursor }));
      assert.deepEqual(s, { text: String(n).padStart(2, '0'), color: GREEN, weight: '700', cursor: 'pointer' });
    }
  }
  // The front and rear of the bus, loaded, at the two ends.
  for (const [name, width, left] of [['UniImage1', 72, true], ['UniImage2', 41, false]]) {
    const img = map.locator(`[data-name="${name}"] img`);
    assert.equal(await img.evaluate((i) => i.complete && i.naturalWidth), width, name);
    const box = await img.boundingBox();
    assert.ok(left ? Math.abs(box.x - area.x) <= 1 : Math.abs(box.x + box.width - area.x - area.width) <= 1, name);
  }
  assert.equal(await map.locator('[data-name="UniDBImage1"] img').evaluate((i) => i.complete && i.naturalWidth > 0), true);
  await map.getByText('Quantidade de vagas do contrato: ').waitFor();
}

async function scenario(browser) {
  const pages = [];
  for (let i = 0; i < 2; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    pages.push(page);
  }
  const maps = [await openMap(pages[0], 1), await openMap(pages[1], 2)];
  await checkLayout(pages[0], maps[0]);

  // The same free seat, clicked in both browsers at once.
  await Promise.all(maps.map((m) => seat(m, 10).click()));
  await Promise.all(pages.map((p) => p.waitForFunction(() => {
    const b = document.querySelector('[data-name="UniBitBtn10"] button');
    return b && b.getAttribute('aria-label') !== 'Poltrona 10, livre';
  })));
  const states = [await state(maps[0], 10), await state(maps[1], 10)];
  const winner = states.findIndex((s) => s.name === 'Poltrona 10, sua');
  assert.ok(winner >= 0, JSON.stringify(states));
  const loser = 1 - winner;
  assert.deepEqual(states[winner], { name: 'Poltrona 10, sua', color: BLUE });
  assert.deepEqual(states[loser], { name: 'Poltrona 10, ocupada', color: RED });
  // POLTRONAS_SCREENSHOT=file.png keeps a picture of the loser's page, for a person to look at.
  if (process.env.POLTRONAS_SCREENSHOT) await pages[loser].screenshot({ path: process.env.POLTRONAS_SCREENSHOT });
  const ops = pages[loser].getByRole('alertdialog');
  await ops.waitFor();
  const winnerClient = winner === 0 ? 'MARIA DA SILVA' : 'JOSÉ SOUZA';
  assert.match(await ops.locator('.vl-dialog-text').textContent(),
    new RegExp('^Ops!\\n\\nA poltrona selecionada: 10\\n\\njá foi reservada no dia \\d\\d/\\d\\d/\\d{4} às \\d\\d:\\d\\d\\n por Vendedor Um\\n para ' +
      winnerClient + ' =/\\.$'));
  assert.equal(await pages[winner].getByRole('alertdialog').count(), 0);
  await pages[winner].getByText('Quantidade de poltronas reservadas: 1').waitFor();
  await ops.getByRole('button', { name: 'OK' }).press('Enter');
  await ops.waitFor({ state: 'detached' });

  // The loser, by keyboard only: Tab reaches the seats, Space takes one, Enter asks to free it.
  const page = pages[loser];
  const map = maps[loser];
  await seat(map, 11).focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Poltrona 12, livre');
  await page.keyboard.press('Space');
  await waitState(page, 12, 'Poltrona 12, sua');
  assert.equal((await state(map, 12)).color, BLUE);
  await page.keyboard.press('Enter');
  const question = page.getByRole('alertdialog');
  await question.getByText('Atenção! Deseja cancelar a reserva da poltrona selecionada?').waitFor();
  await question.getByRole('button', { name: 'Sim' }).click();
  await waitState(page, 12, 'Poltrona 12, livre');
  assert.equal((await state(map, 12)).color, GREEN);

  // Atualizar in the winner's browser shows nothing new; Escape closes the map.
  await maps[winner].getByRole('button', { name: 'Atualizar' }).click();
  await pages[winner].keyboard.press('Escape');
  await maps[winner].waitFor({ state: 'detached' });
  await pages[winner].getByRole('button', { name: 'Poltronas do contrato 1' }).waitFor();
  console.log('vencedor: ' + (winner + 1));
}

(async () => {
  if (!url) {
    console.error('uso: node poltronas.browser.js URL');
    process.exit(2);
  }
  const browser = await launch();
  const problems = [];
  browser.on('disconnected', () => problems.push('browser gone'));
  try {
    await scenario(browser);
    assert.deepEqual(problems, []);
    console.log('ok poltronas');
  } catch (e) {
    console.error('FALHOU poltronas: ' + (e && e.stack ? e.stack : e));
    for (const c of browser.contexts())
      for (const p of c.pages()) {
        try {
          console.error('página: ' + (await p.evaluate(() => document.body.innerHTML)).slice(0, 3000));
        } catch (_) {}
      }
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
})();
