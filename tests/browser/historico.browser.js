// The history of a sale in headless Chromium (Debian's): a seller signs in, opens Contratos,
// filters the package, opens the seat map of the contract, takes seat 12 and frees it again,
// closes the map and presses "Histórico": both moves are listed, newest first, with the seller
// and the moment; Fechar returns to the contracts screen.
// Usage: node historico.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 15000;

async function seatState(page, n, name) {
  await page.waitForFunction(
    ([n, name]) => {
      const b = document.querySelector(`[data-name="UniBitBtn${n}"] button`);
      return b && b.getAttribute('aria-label') === name;
    },
    [n, name],
  );
}

async function scenario(page) {
  await signIn(page, 'VENDEDOR', 'venda 2');
  await page.getByRole('button', { name: 'Contratos' }).click();

  const screen = page.locator('[data-name="TFormContrato"]');
  await screen.waitFor();
  await screen.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await screen.getByRole('button', { name: 'Filtrar' }).click();
  await screen.getByRole('grid').getByText('JOSÉ SOUZA').click();

  // Seat 12 taken, then freed after the question.
  await screen.getByRole('button', { name: 'Poltronas' }).click();
  const map = page.getByRole('dialog', { name: 'Definição da(s) poltrona(s) no ônibus' });
  await map.waitFor();
  await map.getByRole('button', { name: 'Poltrona 12, livre', exact: true }).click();
  await seatState(page, 12, 'Poltrona 12, sua');
  await map.getByRole('button', { name: 'Poltrona 12, sua', exact: true }).click();
  const question = page.getByRole('alertdialog');
  await question.getByText('Atenção! Deseja cancelar a reserva da poltrona selecionada?').waitFor();
  await question.getByRole('button', { name: 'Sim' }).click();
  await seatState(page, 12, 'Poltrona 12, livre');
  await map.getByRole('button', { name: 'Fechar' }).click();
  await map.waitFor({ state: 'detached' });

  // The contract's history: the two moves, newest first.
  await screen.getByRole('button', { name: 'Histórico' }).click();
  const historia = page.getByRole('dialog', { name: 'Histórico' });
  await historia.waitFor();
  await historia.getByText('Contrato 1', { exact: true }).waitFor();
  const grid = historia.getByRole('grid');
  await grid.getByText(/^Poltrona 12 liberada/).waitFor();
  const linhas = await grid.getByRole('row').evaluateAll((rows) =>
    rows.map((r) => r.innerText.replace('▶', '').replace(/\s+/g, ' ').trim()).filter((t) => /Poltrona/.test(t)));
  assert.equal(linhas.length, 2, JSON.stringify(linhas));
  const quando = '\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d';
  assert.match(linhas[0], new RegExp(`^${quando}:\\d\\d VENDEDOR Poltrona 12 liberada \\(contrato 1\\) por VENDEDOR em ${quando}$`));
  assert.match(linhas[1], new RegExp(`^${quando}:\\d\\d VENDEDOR Poltrona 12 ocupada \\(contrato 1\\) por VENDEDOR em ${quando}$`));
  await historia.getByRole('button', { name: 'Fechar' }).click();
  await historia.waitFor({ state: 'detached' });
  await screen.getByRole('button', { name: 'Histórico' }).waitFor();
}

runPage('historico', url, scenario, { viewport: { width: 1366, height: 900 }, timeout: TIMEOUT });
