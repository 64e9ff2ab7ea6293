// A sale on a trip of two buses and two boarding points, in headless Chromium (Debian's): a seller
// filters the package (its departure shown), holds two seats, writes two passengers choosing the
// second boarding point for the second, saves, opens the seat map, chooses the second bus and
// takes seats 7 and 8 there (seat 7 of the first bus is another sale's), and reads who sits where.
// Usage: node viagem.browser.js URL
'use strict';

const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 15000;

async function scenario(page) {
  await signIn(page, 'VENDEDOR', 'venda 2');
  await page.getByRole('button', { name: 'Contratos' }).click();
  const screen = page.locator('[data-name="TFormContrato"]');
  await screen.waitFor();
  await screen.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'BARILOCHE' });
  await screen.getByRole('button', { name: 'Filtrar' }).click();
  await screen.locator('[data-name="lbsaida"]').getByText(/^Saída: \d\d\/\d\d\/\d{4} 21:30$/).waitFor();

  await screen.getByRole('button', { name: 'Novo Contrato' }).click();
  const reserva = page.locator('[data-name="TFormReserva"]');
  await reserva.getByRole('textbox', { name: 'Digite a quantidade para reservar:' }).pressSequentially('2');
  await reserva.getByRole('button', { name: 'Salvar' }).click();
  await reserva.waitFor({ state: 'detached' });

  const editor = page.locator('[data-name="TForm_CadContrato"]');
  await editor.waitFor();
  const cliente = editor.getByRole('textbox', { name: 'Cliente', exact: true });
  await cliente.click();
  await cliente.pressSequentially('2');
  // Leaving the client's code box names the client.
  await editor.getByRole('textbox', { name: 'Observação' }).click();
  const nome = editor.getByRole('textbox', { name: 'Nome', exact: true });
  await page.waitForFunction((n) => n.value === 'MARIA DA SILVA', await nome.elementHandle());
  await editor.getByRole('combobox', { name: 'Condição' }).selectOption({ label: 'À VISTA' });

  // The boarding point: the first unless another is chosen.
  const embarque = editor.getByRole('combobox', { name: 'Embarque' });
  assert.deepEqual((await embarque.locator('option').allTextContents()).filter(Boolean),
    ['RODOVIÁRIA TIETÊ — 05:30', 'SHOPPING ARICANDUVA — 06:10']);
  const passageiro = editor.getByRole('textbox', { name: 'Passageiro', exact: true });
  const cpf = editor.getByRole('textbox', { name: 'CPF', exact: true });
  const grid = editor.locator('[data-name="UniDBGrid1"]');
  await passageiro.pressSequentially('joão da silva');
  await cpf.pressSequentially('12345678909');
  await editor.getByRole('button', { name: 'Incluir' }).click();
  await grid.getByText('JOÃO DA SILVA').waitFor();
  await embarque.selectOption({ label: 'SHOPPING ARICANDUVA — 06:10' });
  await passageiro.pressSequentially('ana da silva');
  await cpf.pressSequentially('52998224725');
  await editor.getByRole('button', { name: 'Incluir' }).click();
  const ana = grid.getByRole('row').filter({ hasText: 'ANA DA SILVA' });
  await ana.getByText('SHOPPING ARICANDUVA').waitFor();
  await grid.getByRole('row').filter({ hasText: 'JOÃO DA SILVA' }).getByText('RODOVIÁRIA TIETÊ').waitFor();
  await editor.getByRole('button', { name: 'Salvar' }).click();
  await editor.waitFor({ state: 'detached' });

  // The seat map of the new contract: the first bus shows seat 7 taken; the second has it free.
  const contratos = screen.getByRole('grid');
  await contratos.getByText('MARIA DA SILVA').click();
  await screen.getByRole('button', { name: 'Poltronas' }).click();
  const mapa = page.locator('[data-name="TForm_poltronas"]');
  await mapa.getByRole('button', { name: 'Poltrona 07, ocupada', exact: true }).waitFor();
  const onibus = mapa.getByRole('combobox', { name: 'Ônibus' });
  assert.deepEqual((await onibus.locator('option').allTextContents()).filter(Boolean),
    ['Ônibus 1 — placa ABC1D23', 'Ônibus 2 — placa XYZ9A88']);
  await onibus.selectOption({ label: 'Ônibus 2 — placa XYZ9A88' });
  await mapa.getByRole('button', { name: 'Poltrona 07, livre', exact: true }).click();
  await mapa.getByRole('button', { name: 'Poltrona 07, sua', exact: true }).waitFor();
  await mapa.getByRole('button', { name: 'Poltrona 08, livre', exact: true }).click();
  await mapa.getByRole('button', { name: 'Poltrona 08, sua', exact: true }).waitFor();
  await mapa.locator('[data-name="lbreservas"]').getByText('Quantidade de poltronas reservadas: 2 (2 neste ônibus)').waitFor();
  // Both passengers seated: a third seat is past the limit, on either bus.
  await mapa.getByRole('button', { name: 'Poltrona 09, livre', exact: true }).click();
  const alerta = page.getByRole('alertdialog');
  await alerta.getByText('Atenção! A quantidade de poltronas ultrapassa a quantidade de reservas contratada!').waitFor();
  await alerta.getByRole('button', { name: 'OK' }).click();
  await alerta.waitFor({ state: 'detached' });
  // Back on the first bus, the contract's seats are on the other one.
  await onibus.selectOption({ label: 'Ônibus 1 — placa ABC1D23' });
  await mapa.locator('[data-name="lbreservas"]').getByText('Quantidade de poltronas reservadas: 2 (0 neste ônibus)').waitFor();
  assert.equal(await mapa.getByRole('button', { name: /, sua$/ }).count(), 0);
  await mapa.getByRole('button', { name: 'Fechar' }).click();
  await mapa.waitFor({ state: 'detached' });
}

runPage('viagem', url, scenario, { timeout: TIMEOUT });
