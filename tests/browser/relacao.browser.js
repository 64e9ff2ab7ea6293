// The papers a chartered bus carries, in headless Chromium (Debian's): a supervisor opens
// Pacotes, the package's "Relação de passageiros", reads each bus's row, issues the second bus's
// list past the question about a passenger without a seat and an incomplete document, keeps the
// PDF the viewer shows, sees the row say who issued it, downloads the first bus's spreadsheet;
// then, at the bus door, a child without a recorded authorisation is asked about and boards.
// The PDF and the spreadsheet are saved in FOLDER for the test to read.
// Usage: node relacao.browser.js URL FOLDER
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url, folder] = process.argv.slice(2);
const TIMEOUT = 15000;

const form = (page, name) => page.locator(`[data-name="${name}"].vl-form`);

async function answer(page, text, button) {
  const box = page.getByRole('alertdialog').filter({ hasText: text });
  await box.waitFor();
  const said = (await box.innerText()).replace(/\s+/g, ' ');
  await box.getByRole('button', { name: button }).click();
  await box.waitFor({ state: 'detached' });
  return said;
}

async function scenario(page) {
  await signIn(page, 'CHEFE', 'Chefe#1');
  await page.getByRole('button', { name: 'Pacotes' }).click();
  const pacotes = form(page, 'TformPacote');
  await pacotes.getByRole('button', { name: 'Pesquisar' }).click();
  await pacotes.getByRole('grid').getByText('APARECIDA').click();
  await pacotes.getByRole('button', { name: 'Relação de passageiros' }).click();

  const relacao = form(page, 'TFormRelacao');
  await relacao.getByText('Ônibus 1 — placa ABC1D23').waitFor();
  await relacao.getByText('Ônibus 2 — placa XYZ9A88').waitFor();
  await relacao.getByText('Atenção! 1 passageiro sem poltrona não está na relação de nenhum ônibus: RUI BARBOSA.').waitFor();
  assert.equal(await relacao.getByText('Relação ainda não emitida.').count(), 2);

  // Issuing bus 2: the passenger without a seat and the incomplete document asked about first.
  await relacao.getByRole('button', { name: 'Emitir a relação do ônibus 2' }).click();
  const said = await answer(page, 'Deseja emitir mesmo assim?', 'Sim');
  assert.ok(said.includes('1 passageiro com documento incompleto: ZÉ (sem sobrenome).'), said);
  assert.ok(said.includes('RUI BARBOSA'), said);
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
  fs.writeFileSync(path.join(folder, 'onibus2.pdf'), Buffer.from(got.base64, 'base64'));
  await viewer.getByRole('button', { name: 'Fechar' }).click();
  await viewer.waitFor({ state: 'detached' });
  await relacao.locator('[data-name="situacao_2"]')
    .getByText(/^Emitida em \d\d\/\d\d\/\d{4} \d\d:\d\d por CHEFE com 2 passageiros: nenhum incluído ou substituído/)
    .waitFor();

  // Bus 1's spreadsheet: its documents complete, the passenger without a seat is only told.
  const download = page.waitForEvent('download');
  await relacao.getByRole('button', { name: 'Planilha da relação do ônibus 1' }).click();
  assert.equal(await answer(page, 'RUI BARBOSA', 'OK'),
    'Atenção! 1 passageiro sem poltrona não está na relação de nenhum ônibus: RUI BARBOSA. OK');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'relacao aparecida onibus 1.csv');
  await file.saveAs(path.join(folder, 'onibus1.csv'));
  await relacao.getByRole('button', { name: 'Fechar' }).click();
  await relacao.waitFor({ state: 'detached' });
  await pacotes.getByRole('button', { name: 'Fechar' }).click();
  await pacotes.waitFor({ state: 'detached' });

  // At the bus door: the child without authorisation is marked, asked about, and boards.
  await page.getByRole('button', { name: 'Contratos' }).click();
  const contratos = form(page, 'TFormContrato');
  await contratos.getByRole('combobox', { name: 'Selecione o pacote de viagem' }).selectOption({ label: 'APARECIDA' });
  await contratos.getByRole('button', { name: 'Filtrar' }).click();
  await contratos.getByRole('grid').getByText('MARIA DA SILVA').waitFor();
  await contratos.getByRole('button', { name: 'Embarque' }).click();
  const embarque = form(page, 'TFormEmbarque');
  await embarque.getByText(/\(menor — autorização pendente\)/).waitFor();
  await embarque.getByRole('button', { name: 'Embarcou: LIA SOUZA' }).click();
  await answer(page, 'Deseja embarcar mesmo assim?', 'Sim');
  await embarque.getByRole('button', { name: 'Desfazer embarque: LIA SOUZA' }).waitFor();
  await embarque.getByRole('button', { name: 'Fechar' }).click();
  await embarque.waitFor({ state: 'detached' });
}

runPage('relacao', url, scenario, { viewport: { width: 1366, height: 768 }, timeout: TIMEOUT });
