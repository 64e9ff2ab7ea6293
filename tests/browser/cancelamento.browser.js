// A seller forgives nothing alone, in headless Chromium (Debian's): on the contract's Financeiro,
// Receber with the late instalment's fine waived asks for a supervisor's word, given in the
// "Autorização do supervisor" dialog; then Cancelar on the contracts screen settles the money
// (the penalty of the package's rule, the rest refunded in cash today) and the "Termo de
// cancelamento" is printed and kept.
// Usage: node cancelamento.browser.js URL FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url, folder] = process.argv.slice(2);

const form = (page, name) => page.locator(`[data-name="${name}"].vl-form`);

async function scenario(page) {
  await signIn(page, 'VENDEDOR', 'venda 2');
  await page.getByRole('button', { name: 'Contratos' }).click();
  const contratos = form(page, 'TFormContrato');
  await contratos.waitFor();
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'PORTO SEGURO' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await contratos.getByRole('grid').getByText('MARIA DA SILVA').click();
  await contratos.getByRole('button', { name: 'Financeiro' }).click();
  const financeiro = form(page, 'TFormFinanceiro');
  await financeiro.getByText('Vencida há 10 dias').waitFor();

  // The late instalment's 5,00 of fine waived: the proposal drops by it at once.
  await financeiro.getByRole('button', { name: 'Receber' }).click();
  const receber = form(page, 'TFormReceber');
  const valor = receber.getByRole('textbox', { name: 'Valor recebido (R$)' });
  await receber.waitFor();
  assert.equal(await valor.inputValue(), '255,83');
  await receber.getByRole('checkbox', { name: 'Dispensar a multa' }).check();
  await page.waitForFunction(() =>
    document.querySelector('[data-name="TFormReceber"] [aria-label="Valor recebido (R$)"]').value === '250,83');
  await receber.getByRole('combobox', { name: 'Forma de pagamento' }).selectOption({ label: 'PIX' });
  await receber.getByRole('button', { name: 'Confirmar' }).click();

  // A seller's own word is no supervisor's; the supervisor's is.
  const autorizacao = form(page, 'TFormAutorizacao');
  await autorizacao.getByText('Um supervisor precisa autorizar: dispensa de multa de R$ 5,00').waitFor();
  await autorizacao.getByRole('textbox', { name: 'Login do supervisor' }).pressSequentially('VENDEDOR');
  await autorizacao.getByRole('textbox', { name: 'Senha do supervisor' }).pressSequentially('venda 2');
  await autorizacao.getByRole('button', { name: 'Autorizar' }).click();
  const naoE = page.getByRole('alertdialog').filter({ hasText: 'Este usuário não é supervisor' });
  await naoE.getByRole('button', { name: 'OK' }).click();
  await autorizacao.getByRole('textbox', { name: 'Login do supervisor' }).fill('CHEFE');
  await autorizacao.getByRole('textbox', { name: 'Senha do supervisor' }).pressSequentially('chefe 1');
  await autorizacao.getByRole('textbox', { name: 'Senha do supervisor' }).press('Enter');
  await autorizacao.waitFor({ state: 'detached' });
  const recibo = page.getByRole('alertdialog').filter({ hasText: 'Deseja imprimir o recibo?' });
  await recibo.getByRole('button', { name: 'Não' }).click();
  await financeiro.getByRole('grid', { name: 'Parcelas' }).getByRole('row').filter({ hasText: '1/4' }).getByText('Paga')
    .waitFor();
  await financeiro.getByRole('button', { name: 'Fechar' }).click();
  await financeiro.waitFor({ state: 'detached' });

  // Cancelled 25 days before the departure: 20% of 1.300,00 retained out of the 550,00 received.
  await contratos.getByRole('grid').getByText('MARIA DA SILVA').click();
  await contratos.getByRole('button', { name: 'Cancelar' }).click();
  const cancelamento = form(page, 'TFormCancelamento');
  await cancelamento.getByText('multa de 20% do valor do contrato', { exact: false }).waitFor();
  assert.equal(await cancelamento.getByRole('textbox', { name: 'Multa retida (R$)' }).inputValue(), '260,00');
  await cancelamento.getByText('Reembolso ao cliente: R$ 290,00.', { exact: false }).waitFor();
  await cancelamento.getByRole('combobox', { name: 'Forma do reembolso' }).selectOption({ label: 'Dinheiro' });
  await cancelamento.getByRole('button', { name: 'Confirmar o cancelamento' }).click();
  await cancelamento.waitFor({ state: 'detached' });
  const termo = page.getByRole('alertdialog').filter({ hasText: 'Deseja imprimir o termo de cancelamento?' });
  await termo.getByRole('button', { name: 'Sim' }).click();

  const viewer = form(page, 'Tform_relatorio');
  await viewer.waitFor();
  await page.waitForFunction(() => {
    const f = document.querySelector('iframe[title="Documento"]');
    return f && /^\/cache\/[0-9a-f]+\.pdf(#.*)?$/.test(f.getAttribute('src') || '');
  });
  const src = (await viewer.locator('iframe[title="Documento"]').getAttribute('src')).split('#')[0];
  const got = await page.evaluate(async (u) => {
    const r = await fetch(u);
    const bytes = new Uint8Array(await r.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return { status: r.status, base64: btoa(text) };
  }, src);
  assert.equal(got.status, 200);
  fs.writeFileSync(path.join(folder, 'termo.pdf'), Buffer.from(got.base64, 'base64'));
  await viewer.getByRole('button', { name: 'Fechar' }).click();
  await viewer.waitFor({ state: 'detached' });
}

runPage('cancelamento', url, scenario, { viewport: { width: 1366, height: 768 } });
