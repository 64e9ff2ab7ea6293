// A whole sale in headless Chromium (Debian's): a seller signs in, opens Contratos, picks the
// package and filters, presses Novo Contrato, holds two seats, picks the client on the clients
// screen, chooses the payment option, types two passengers, saves, and sees the contract listed
// with the counters moved.
// Usage: node contrato.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 15000;

// Waits until the element's text (or an input's value) is the one expected.
async function waitText(locator, expected) {
  await locator.page().waitForFunction(
    ([node, want]) => {
      const target = node.querySelector('input, select') || node;
      const shown = 'value' in target && target.tagName !== 'DIV' ? target.value : target.textContent;
      return shown.trim() === want;
    },
    [await locator.elementHandle(), expected],
  );
}

async function counters(screen) {
  const shown = [];
  for (const name of ['qtderegistros', 'UniLabel6', 'UniLabel9', 'UniLabel11', 'UniLabel14'])
    shown.push((await screen.locator(`[data-name="${name}"]`).textContent()).trim());
  return shown.join('|');
}

async function scenario(page) {
  await signIn(page, 'VENDEDOR', 'venda 2');
  await page.getByRole('button', { name: 'Contratos' }).click();

  const screen = page.locator('[data-name="TFormContrato"]');
  await screen.waitFor();
  assert.equal(await screen.locator('[data-name="UniLabel12"] p.h2 b').textContent(), ' :: Pacotes ::');
  const filtrar = screen.getByRole('button', { name: 'Filtrar' });
  assert.ok(await filtrar.evaluate((n) => n.classList.contains('BotaoCinza')));
  assert.ok(await screen.getByRole('button', { name: 'Novo Contrato' }).evaluate((n) => n.classList.contains('BotaoAzulEscuro')));
  assert.ok(await screen.getByRole('button', { name: 'Reabrir' }).isDisabled(), 'an ordinary seller cannot reopen');
  assert.equal(await counters(screen), '0|0|0|0|0');

  await screen.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'SERRA GAÚCHA' });
  await filtrar.click();
  await waitText(screen.locator('[data-name="UniLabel14"]'), '43');
  assert.equal(await counters(screen), '30|46|3|0|43');
  await waitText(screen.locator('[data-name="UniLabel10"]'), 'Gramado e Canela');
  const grid = screen.getByRole('grid');
  await grid.getByText('JOSÉ SOUZA').waitFor();

  // The hold.
  await screen.getByRole('button', { name: 'Novo Contrato' }).click();
  const reserva = page.locator('[data-name="TFormReserva"]');
  await reserva.waitFor();
  await waitText(reserva.locator('[data-name="saldo"]'), '43');
  const quantidade = reserva.getByRole('textbox', { name: 'Digite a quantidade para reservar:' });
  await quantidade.pressSequentially('2');
  await reserva.getByRole('button', { name: 'Salvar' }).click();
  await reserva.waitFor({ state: 'detached' });

  // The contract editor, its counters showing the hold.
  const editor = page.locator('[data-name="TForm_CadContrato"]');
  await editor.waitFor();
  assert.equal(await editor.locator('[data-name="UniLabel12"] p.h3 b').textContent(), ' :: Contrato ::');
  await waitText(editor.locator('[data-name="andamento"]'), '2');
  await waitText(editor.locator('[data-name="saldo"]'), '41');
  assert.equal(await editor.getByRole('textbox', { name: 'Reservado' }).inputValue(), '2');

  // The client, from the clients screen as a picker.
  await editor.getByRole('button', { name: 'Pesquisar cliente' }).click();
  const clientes = page.getByRole('dialog', { name: 'Clientes' });
  await clientes.waitFor();
  await clientes.getByRole('textbox', { name: 'Pesquisa', exact: true }).pressSequentially('maria');
  await clientes.getByRole('button', { name: 'Pesquisar' }).click();
  await clientes.getByRole('grid').getByText('MARIA DA SILVA').dblclick();
  await clientes.waitFor({ state: 'detached' });
  await waitText(editor.getByRole('textbox', { name: 'Nome', exact: true }), 'MARIA DA SILVA');

  // The payment option and its price.
  await editor.getByRole('combobox', { name: 'Condição' }).selectOption({ label: 'À VISTA' });
  await waitText(editor.getByRole('textbox', { name: 'Valor do pacote' }), '1500,00');

  // Two passengers; the CPF box puts its own separators in.
  const passageiro = editor.getByRole('textbox', { name: 'Passageiro', exact: true });
  const cpf = editor.getByRole('textbox', { name: 'CPF', exact: true });
  await passageiro.pressSequentially('joão da silva');
  assert.equal(await passageiro.inputValue(), 'JOÃO DA SILVA');
  await editor.getByRole('textbox', { name: 'Nº do documento', exact: true }).pressSequentially('12.345.678-9');
  await editor.getByRole('textbox', { name: 'Órgão emissor', exact: true }).pressSequentially('ssp/sp');
  await cpf.pressSequentially('12345678909');
  assert.equal(await cpf.inputValue(), '123.456.789-09');
  await editor.getByRole('textbox', { name: 'Nascimento', exact: true }).pressSequentially('05111975');
  await editor.getByRole('textbox', { name: 'Camiseta', exact: true }).pressSequentially('m');
  await editor.getByRole('button', { name: 'Incluir' }).click();
  const passageiros = editor.locator('[data-name="UniDBGrid1"]');
  await passageiros.getByText('JOÃO DA SILVA').waitFor();
  await waitText(passageiro, '');

  // A wrong CPF is refused with the message, and nothing is added.
  await passageiro.pressSequentially('ana da silva');
  await cpf.pressSequentially('12345678910');
  await editor.getByRole('button', { name: 'Incluir' }).click();
  const alert = page.getByRole('alertdialog');
  await alert.getByText('O cpf é inválido!').waitFor();
  await alert.getByRole('button', { name: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });
  await cpf.fill('');
  await cpf.pressSequentially('52998224725');
  await editor.getByRole('button', { name: 'Incluir' }).click();
  await passageiros.getByText('ANA DA SILVA').waitFor();
  assert.equal(await passageiros.locator('tbody tr').count(), 2);
  await waitText(editor.getByRole('textbox', { name: 'Valor pago' }), '3.000,00');
  await waitText(editor.getByRole('textbox', { name: 'Passageiros', exact: true }), '2');
  await editor.getByRole('textbox', { name: 'Observação' }).pressSequentially('Poltronas "lado a lado"');

  // Saved: back on the list, the contract there, the seats sold and no longer held.
  await editor.getByRole('button', { name: 'Salvar' }).click();
  await editor.waitFor({ state: 'detached' });
  await grid.getByText('MARIA DA SILVA').waitFor();
  await waitText(screen.locator('[data-name="UniLabel9"]'), '5');
  assert.equal(await counters(screen), '30|46|5|0|41');
  const row = grid.getByRole('row').filter({ hasText: 'MARIA DA SILVA' });
  const cells = await row.locator('td').allTextContents();
  assert.ok(cells.includes('Aberto'), cells.join('|'));
  assert.ok(cells.includes('3.000,00'), cells.join('|'));
  assert.ok(cells.includes('VENDEDOR'), cells.join('|'));
  assert.ok(cells.includes('À VISTA'), cells.join('|'));

  await screen.getByRole('button', { name: 'Fechar' }).click();
  await screen.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Contratos' }).waitFor();
}

runPage('contrato', url, scenario, { viewport: { width: 1366, height: 900 }, timeout: TIMEOUT });
