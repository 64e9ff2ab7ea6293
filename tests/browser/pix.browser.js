// The client can pay, in headless Chromium (Debian's): a supervisor fills the agency's data with
// its PIX key (the menu's warning goes), opens a contract's Financeiro, shows the late
// instalment's PIX (its QR drawn, its code copied to the clipboard), then from Contas a receber's
// Cobrança sends the reminder by WhatsApp (the click-to-chat address is answered here, never sent
// out). The code and the address are kept for the test to read.
// Usage: node pix.browser.js URL FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url, folder] = process.argv.slice(2);
const form = (page, name) => page.locator(`[data-name="${name}"].vl-form`);

async function typeInto(box, text) {
  await box.fill('');
  await box.pressSequentially(text);
}

async function ok(page, text) {
  const box = page.getByRole('alertdialog').filter({ hasText: text });
  await box.waitFor();
  await box.getByRole('button', { name: 'OK' }).click();
  await box.waitFor({ state: 'detached' });
}

async function scenario(page) {
  const context = page.context();
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const abertos = [];
  await context.route('https://wa.me/**', (route) => {
    abertos.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' });
  });

  await signIn(page, 'CHEFE', 'chefe 1');
  const menu = form(page, 'TMainForm');
  await menu.getByText('Os dados da agência ainda têm valores de exemplo').waitFor();
  await menu.getByRole('button', { name: 'Dados da agência' }).click();
  const agencia = form(page, 'TFormAgencia');
  await typeInto(agencia.getByRole('textbox', { name: 'Razão social', exact: true }), 'TURISMO BOA VIAGEM LTDA');
  await typeInto(agencia.getByRole('textbox', { name: 'CNPJ', exact: true }), '11.222.333/0001-81');
  await typeInto(agencia.getByRole('textbox', { name: 'Representante', exact: true }), 'ANA PEREIRA');
  await agencia.getByRole('combobox', { name: 'Tipo da chave PIX' }).selectOption({ label: 'E-mail' });
  await typeInto(agencia.getByRole('textbox', { name: 'Chave PIX', exact: true }), 'Pix@BoaViagem.com.br');
  await agencia.getByRole('button', { name: 'Salvar' }).click();
  await ok(page, 'Dados da agência gravados.');
  await agencia.getByRole('button', { name: 'Fechar' }).click();
  await agencia.waitFor({ state: 'detached' });
  await menu.getByText('Os dados da agência ainda têm valores de exemplo').waitFor({ state: 'hidden' });

  await menu.getByRole('button', { name: 'Contratos' }).click();
  const contratos = form(page, 'TFormContrato');
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'PORTO SEGURO' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await contratos.getByRole('grid').getByText('MARIA DA SILVA').click();
  await contratos.getByRole('button', { name: 'Financeiro' }).click();
  const financeiro = form(page, 'TFormFinanceiro');
  await financeiro.getByRole('grid', { name: 'Parcelas' }).getByText('Vencida há 10 dias').click();
  await financeiro.getByRole('button', { name: 'PIX' }).click();
  const pix = form(page, 'TFormPix');
  const codigo = pix.getByRole('textbox', { name: 'PIX copia e cola' });
  await codigo.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector('[data-name="qrcode"] img') || document.querySelector('[data-name="qrcode"]');
    return img && img.tagName === 'IMG' ? img.complete && img.naturalWidth > 100 : false;
  });
  const texto = await codigo.inputValue();
  assert.match(texto, /^000201/);
  await pix.getByRole('button', { name: 'Copiar código' }).click();
  await ok(page, 'Código PIX copiado');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), texto);
  fs.writeFileSync(path.join(folder, 'codigo.txt'), texto);
  await pix.getByRole('button', { name: 'Fechar' }).click();
  await pix.waitFor({ state: 'detached' });
  await financeiro.getByRole('button', { name: 'Fechar' }).click();
  await contratos.getByRole('button', { name: 'Fechar' }).click();
  await contratos.waitFor({ state: 'detached' });

  await menu.getByRole('button', { name: 'Contas a receber' }).click();
  const receber = form(page, 'TFormContasReceber');
  await receber.getByRole('button', { name: 'Cobrança' }).click();
  const cobranca = form(page, 'TFormCobranca');
  await cobranca.getByRole('grid').getByText('Vencida há 10 dias').click();
  const popup = context.waitForEvent('page');
  await cobranca.getByRole('button', { name: 'WhatsApp' }).click();
  await (await popup).waitForLoadState();
  await cobranca.getByRole('grid').getByText('WhatsApp por CHEFE').waitFor();
  assert.equal(abertos.length, 1);
  fs.writeFileSync(path.join(folder, 'whatsapp.txt'), abertos[0]);
}

runPage('pix', url, scenario);
