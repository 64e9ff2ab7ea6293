// The clients screen in headless Chromium (Debian's): sign in, open Clientes from the menu,
// search, insert a client through the grid's row editor, see it listed, close.
// Usage: node cliente.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 15000;

async function names(grid) {
  // The Nome column is the fourth after the row indicator.
  return grid.locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.cells[4].textContent));
}

async function waitNames(grid, expected) {
  const want = JSON.stringify(expected);
  await grid.page().waitForFunction(
    ([w]) => {
      const rows = [...document.querySelectorAll('[data-name="gridCliente"] tbody tr')];
      return JSON.stringify(rows.map((r) => r.cells[4].textContent)) === w;
    },
    [want],
  );
  assert.deepEqual(await names(grid), expected);
}

async function scenario(page) {
  // Sign in as an ordinary user and open the clients screen from the menu.
  await signIn(page, 'VENDEDOR', 'venda 2');
  await page.getByRole('button', { name: 'Clientes' }).click();

  const screen = page.getByRole('dialog', { name: 'Clientes' });
  await screen.waitFor();
  const header = screen.locator('[data-name="UniContainerPanel1"]');
  assert.equal(await header.evaluate((n) => getComputedStyle(n).backgroundColor), 'rgb(0, 157, 79)');
  assert.equal(await screen.locator('[data-name="UniLabel12"] p.h2 b').textContent(), ' :: Clientes ::');
  const pesquisa = screen.getByRole('textbox', { name: 'Pesquisa', exact: true });
  await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('aria-label') === 'Pesquisa');
  const pesquisar = screen.getByRole('button', { name: 'Pesquisar' });
  assert.ok(await pesquisar.evaluate((n) => n.classList.contains('BotaoCinza')));
  assert.equal(await pesquisar.locator('i.fa.fa-filter + br').count(), 1);
  const fechar = screen.getByRole('button', { name: 'Fechar' });
  assert.ok(await fechar.evaluate((n) => n.classList.contains('BotaoVermelho')));
  assert.ok(await screen.getByRole('checkbox', { name: 'Somente Ativos' }).isChecked());
  const grid = screen.getByRole('grid');
  const titles = await grid.locator('thead th span:not(.vl-resize)').allTextContents();
  assert.deepEqual(titles, ['Ativo', 'Código', 'Data', 'Nome', 'Endereço', 'Número', 'Bairro', 'Complemento', 'Cidade',
    'UF', 'CEP', 'Telefone', 'Celular', 'Email', 'Estado civil', 'Profissão', 'Sexo', 'Nascimento', 'RG', 'SSP', 'CPF',
    'Nacionalidade']);
  for (const name of ['Inserir', 'Editar', 'Salvar', 'Cancelar', 'Atualizar']) {
    assert.equal(await screen.getByRole('button', { name, exact: true }).count(), 1, name);
  }
  // Nothing is listed before the first search.
  assert.equal(await grid.locator('tbody tr').count(), 0);

  // Part of a surname: the active clients that have it, in name order.
  await pesquisa.pressSequentially('silva');
  await pesquisar.click();
  await waitNames(grid, ['ANA SILVA', 'BRUNO SILVA', 'ELI "100%" SILVA']);
  assert.deepEqual(await grid.locator('tbody tr td:nth-child(2)').allTextContents(), ['Sim', 'Sim', 'Sim']);

  // Quotes and wildcards are plain characters.
  await pesquisa.fill('"100%"');
  await pesquisar.click();
  await waitNames(grid, ['ELI "100%" SILVA']);
  await pesquisa.fill('%_\\"');
  await pesquisar.click();
  await waitNames(grid, []);

  // A new client through the navigator and the row editor, its inputs named by their titles.
  await pesquisa.fill('silva');
  await pesquisar.click();
  await waitNames(grid, ['ANA SILVA', 'BRUNO SILVA', 'ELI "100%" SILVA']);
  await screen.getByRole('button', { name: 'Inserir', exact: true }).click();
  const nome = grid.getByRole('textbox', { name: 'Nome', exact: true });
  await nome.waitFor();
  assert.ok(await grid.getByRole('checkbox', { name: 'Ativo' }).isChecked(), 'a new client starts active');
  await nome.pressSequentially('joão da silva');
  await grid.getByRole('textbox', { name: 'Cidade', exact: true }).pressSequentially('Paulista');
  const cpf = grid.getByRole('textbox', { name: 'CPF', exact: true });
  await cpf.pressSequentially('12345678909');
  assert.equal(await cpf.inputValue(), '123.456.789-09');
  const nascimento = grid.getByRole('textbox', { name: 'Nascimento', exact: true });
  // A date that does not exist is refused with a message; the row stays open.
  await nascimento.pressSequentially('31021975');
  assert.equal(await nascimento.inputValue(), '31/02/1975');
  await nascimento.press('Enter');
  const alert = page.getByRole('alertdialog');
  await alert.getByText('não é uma data válida').waitFor();
  await alert.getByRole('button', { name: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });
  await nascimento.fill('');
  await nascimento.pressSequentially('05111975');
  assert.equal(await nascimento.inputValue(), '05/11/1975');
  await nascimento.press('Enter');
  await nome.waitFor({ state: 'detached' });
  await grid.getByText('JOÃO DA SILVA').waitFor();
  const row = grid.getByRole('row').filter({ hasText: 'JOÃO DA SILVA' });
  assert.equal(await row.locator('td').nth(1).textContent(), 'Sim');
  assert.equal(await row.locator('td').nth(18).textContent(), '05/11/1975');
  assert.equal(await row.locator('td').nth(21).textContent(), '123.456.789-09');

  // Listed by the next search too, in its place by name.
  await pesquisar.click();
  await waitNames(grid, ['ANA SILVA', 'BRUNO SILVA', 'ELI "100%" SILVA', 'JOÃO DA SILVA']);

  // Fechar goes back to the menu.
  await fechar.click();
  await screen.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Clientes' }).waitFor();
}

runPage('clientes', url, scenario, { timeout: TIMEOUT });
