// A seller's afternoon with the money of a contract, in headless Chromium (Debian's): from
// Contratos, the contract's Financeiro; a schedule of a down payment and four monthly instalments
// whose first is already late, as is the down payment; the down payment and the late instalment
// received together with their fine and interest; the receipt printed and kept; the contract then found under "Contas a
// receber" (its next instalment overdue), and the day's cash printed and kept.
// Usage: node financeiro.browser.js URL FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url, folder] = process.argv.slice(2);

const form = (page, name) => page.locator(`[data-name="${name}"].vl-form`);

function ddmmyyyy(daysFromToday) {
  const d = new Date();
  d.setDate(d.getDate() + daysFromToday);
  return String(d.getDate()).padStart(2, '0') + String(d.getMonth() + 1).padStart(2, '0') + String(d.getFullYear());
}

async function typeInto(box, text) {
  await box.fill('');
  await box.pressSequentially(text);
}

// Waits for the viewer's frame to show a PDF, keeps its bytes as `file`, closes the viewer.
async function keepDocument(page, file) {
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
    return { status: r.status, type: r.headers.get('content-type'), base64: btoa(text) };
  }, src);
  assert.equal(got.status, 200);
  assert.equal(got.type, 'application/pdf');
  fs.writeFileSync(path.join(folder, file), Buffer.from(got.base64, 'base64'));
  await viewer.getByRole('button', { name: 'Fechar' }).click();
  await viewer.waitFor({ state: 'detached' });
}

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
  await financeiro.getByText('Contrato sem parcelas', { exact: false }).waitFor();

  // 2.500,00: 500,00 due 70 days ago and 4 × 500,00 monthly from 40 days ago.
  await financeiro.getByRole('button', { name: 'Gerar parcelas' }).click();
  const gerar = form(page, 'TFormGerarParcelas');
  await gerar.waitFor();
  await typeInto(gerar.getByRole('textbox', { name: 'Entrada (R$)' }), '500,00');
  await typeInto(gerar.getByRole('textbox', { name: 'Vencimento da entrada' }), ddmmyyyy(-70));
  await typeInto(gerar.getByRole('textbox', { name: 'Número de parcelas mensais' }), '4');
  await typeInto(gerar.getByRole('textbox', { name: 'Primeiro vencimento' }), ddmmyyyy(-40));
  await gerar.getByRole('button', { name: 'Confirmar' }).click();
  await gerar.waitFor({ state: 'detached' });
  const parcelas = financeiro.getByRole('grid', { name: 'Parcelas' });
  await parcelas.getByText('Vencida há 40 dias').waitFor();
  assert.equal(await parcelas.getByRole('row').filter({ hasText: 'Entrada' }).count(), 1);

  // The down payment with its fine (10,00) and 70 days of interest (11,67), and instalment 1 with
  // its fine (10,00) and 40 days of interest (6,67): the two oldest.
  await financeiro.getByRole('button', { name: 'Receber' }).click();
  const receber = form(page, 'TFormReceber');
  await receber.waitFor();
  await typeInto(receber.getByRole('textbox', { name: 'Valor recebido (R$)' }), '1038,34');
  await receber.getByRole('combobox', { name: 'Forma de pagamento' }).selectOption({ label: 'PIX' });
  await receber.getByRole('textbox', { name: 'Observação' }).click();
  // The preview, before Confirmar: each instalment the payment settles.
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-name="TFormReceber"] [aria-label="Prévia do recebimento"]');
    return t && t.value.includes('multa R$ 10,00 + juros R$ 6,67 — quitada');
  });
  await receber.getByRole('button', { name: 'Confirmar' }).click();
  const question = page.getByRole('alertdialog').filter({ hasText: 'Deseja imprimir o recibo?' });
  await question.waitFor();
  await question.getByRole('button', { name: 'Sim' }).click();
  await keepDocument(page, 'recibo.pdf');
  await parcelas.getByRole('row').filter({ hasText: 'Entrada' }).getByText('Paga').waitFor();
  await financeiro.getByRole('button', { name: 'Fechar' }).click();
  await financeiro.waitFor({ state: 'detached' });
  await contratos.getByRole('button', { name: 'Fechar' }).click();
  await contratos.waitFor({ state: 'detached' });

  // Instalment 2, due about ten days ago, is what the contract owes now.
  await page.getByRole('button', { name: 'Contas a receber' }).click();
  const contas = form(page, 'TFormContasReceber');
  await contas.waitFor();
  const linha = contas.getByRole('grid').getByRole('row').filter({ hasText: 'MARIA DA SILVA' }).first();
  await linha.waitFor();
  assert.match(await linha.textContent(), /2\/4/);
  await contas.getByRole('button', { name: 'Caixa do dia' }).click();
  await keepDocument(page, 'caixa.pdf');
  await contas.getByRole('button', { name: 'Fechar' }).click();
  await contas.waitFor({ state: 'detached' });
}

runPage('financeiro', url, scenario, { viewport: { width: 1366, height: 768 } });
