// The packages screen in headless Chromium (Debian's): a supervisor opens Pacotes from the menu,
// creates a package with two payment options, edits it, finds it by name and by description,
// sees an inactive package in grey and the refusals of Gravar and Apagar.
// Usage: node pacote.browser.js URL
'use strict';

const path = require('path');
const assert = require('assert/strict');
const { runPage, signIn } = require('./browser_page');

const [url] = process.argv.slice(2);
const TIMEOUT = 30000;  // generous: two browsers and a build may share two cores

// The Pacote column is the eleventh cell of a row, after the row indicator.
const NAME_CELL = 10;

async function waitNames(page, expected) {
  const want = JSON.stringify(expected);
  await page.waitForFunction(
    ([w, i]) => {
      const rows = [...document.querySelectorAll('[data-name="gridPacote"] tbody tr')];
      return JSON.stringify(rows.map((r) => r.cells[i].textContent)) === w;
    },
    [want, NAME_CELL],
  );
}

async function waitOptions(page, expected) {
  const want = JSON.stringify(expected);
  await page.waitForFunction((w) => {
    const rows = [...document.querySelectorAll('[data-name="UniDBGrid1"] tbody tr')];
    return JSON.stringify(rows.map((r) => [...r.cells].slice(1).map((c) => c.textContent).join('|'))) === w;
  }, want);
}

async function okMessage(page, text) {
  const alert = page.getByRole('alertdialog');
  await alert.getByText(text, { exact: true }).waitFor();
  await alert.getByRole('button', { name: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });
}

async function addOption(group, opcao, descricao, valor, especial) {
  const numero = group.getByRole('textbox', { name: 'Opção' });
  await numero.click();
  await numero.pressSequentially(opcao);
  await group.getByRole('textbox', { name: 'Descrição' }).pressSequentially(descricao);
  const boxValor = group.getByRole('textbox', { name: 'Valor' });
  await boxValor.pressSequentially(valor);
  const box = group.getByRole('checkbox', { name: 'Especial' });
  if ((await box.isChecked()) !== especial) await box.click();
  await group.getByRole('button', { name: 'Adicionar' }).click();
}

async function scenario(page) {
  await signIn(page, 'CHEFE', 'Chefe#1');
  await page.getByRole('button', { name: 'Pacotes' }).click();

  const screen = page.getByRole('dialog', { name: 'Pacotes', exact: true });
  await screen.waitFor();
  assert.equal(await screen.locator('[data-name="UniLabel12"] p.h2 b').textContent(), ' :: Pacotes ::');
  // Opened, it lists the active packages at once; the page tabs are not shown.
  await waitNames(page, ['GRAMADO']);
  assert.equal(await screen.getByRole('tab').count(), 0);
  const grid = screen.locator('[data-name="gridPacote"]');
  const titles = await grid.locator('thead th span:not(.vl-resize)').allTextContents();
  assert.deepEqual(titles, ['Ativo', 'Código', 'Vagas', 'Mínimo', 'Ônibus', 'Vendidos', 'Andamento', 'Data', 'Saída', 'Pacote',
    'Juros', 'Multa', 'Descrição', 'Detalhes']);
  for (const [name, cls] of [['Pesquisar', 'BotaoCinza'], ['Ajuste reserva', 'BotaoAzul'], ['Imprimir relatório', 'BotaoAmarelo'],
    ['Gerar planilha', 'BotaoAzul'], ['Fechar', 'BotaoVermelho'], ['Novo', 'BotaoVerde'], ['Alterar', 'BotaoAzul'],
    ['Apagar', 'BotaoVermelho']]) {
    const b = screen.getByRole('button', { name });
    assert.ok(await b.evaluate((n, c) => n.classList.contains(c), cls), name);
  }
  const pesquisa = screen.getByRole('textbox', { name: 'Pesquisa', exact: true });
  const pesquisar = screen.getByRole('button', { name: 'Pesquisar' });

  // A new package: active and dated today; the save tests come first, then the options.
  await screen.getByRole('button', { name: 'Novo' }).click();
  const nome = screen.getByRole('textbox', { name: 'Pacote', exact: true });
  await nome.waitFor();
  assert.deepEqual(await screen.getByRole('tab').allTextContents(), ['Dados', 'Parágrafos extras', 'Ônibus e embarque', 'Cancelamento']);
  assert.ok(await screen.getByRole('checkbox', { name: 'Ativo' }).isChecked());
  const today = new Date();
  const two = (n) => String(n).padStart(2, '0');
  assert.equal(await screen.getByRole('textbox', { name: 'Data' }).inputValue(),
    `${two(today.getDate())}/${two(today.getMonth() + 1)}/${today.getFullYear()}`);
  await screen.getByRole('button', { name: 'Gravar' }).click();
  await okMessage(page, 'É necessário definir o nome do pacote!');
  await nome.pressSequentially('porto seguro');
  assert.equal(await nome.inputValue(), 'PORTO SEGURO');
  await screen.getByRole('button', { name: 'Gravar' }).click();
  await okMessage(page, 'É necessário definir o mínimo de pessoas!');
  await screen.getByRole('textbox', { name: 'Mínimo de pessoas' }).pressSequentially('20');
  await screen.getByRole('textbox', { name: 'Vagas' }).pressSequentially('46');
  await screen.getByRole('textbox', { name: 'Juros' }).pressSequentially('1,5');
  await screen.getByRole('textbox', { name: 'Multa' }).pressSequentially('2');
  await screen.getByRole('combobox', { name: 'Modelo veículo' }).selectOption({ label: 'LEITO 40' });
  await screen.getByRole('textbox', { name: 'Número veículo' }).pressSequentially('1');
  await screen.locator('[data-name="UniDBMemo1"] textarea').fill('Praias da Bahia, hotel com café');
  await screen.getByRole('tab', { name: 'Parágrafos extras' }).click();
  await screen.getByRole('textbox', { name: 'Parágrafo para clausula 2' }).fill('Parcelas no boleto.');
  await screen.getByRole('tab', { name: 'Dados' }).click();

  const group = screen.getByRole('group', { name: 'Incluir condições de pagamento' });
  await group.getByRole('button', { name: 'Adicionar' }).click();
  await okMessage(page, 'Você precisa definir um número para opção para poder continuar!');
  await addOption(group, '1', 'À VISTA', '1234,50', false);
  await waitOptions(page, ['1|À VISTA|1.234,50']);
  assert.equal(await group.getByRole('textbox', { name: 'Opção' }).inputValue(), '');
  await addOption(group, '2', '10X SEM JUROS', '1400', true);
  await waitOptions(page, ['1|À VISTA|1.234,50', '2|10X SEM JUROS|1.400,00']);
  const red = await page.locator('[data-name="UniDBGrid1"] tbody tr').nth(1).locator('td').nth(2)
    .evaluate((n) => getComputedStyle(n).color);
  // The screen's red (#FF0000), darkened only as far as it must to read at 4.5:1 on its row (or
  // on the current row's highlight).
  const [r, g, b] = red.match(/\d+/g).map(Number);
  assert.ok(g === 0 && b === 0 && r >= 150, red);
  // One more, deleted again before Gravar: never written.
  await addOption(group, '3', 'NUNCA', '1', false);
  await waitOptions(page, ['1|À VISTA|1.234,50', '2|10X SEM JUROS|1.400,00', '3|NUNCA|1,00']);
  await page.locator('[data-name="UniDBGrid1"] tbody tr').nth(2).click();
  await group.getByRole('button', { name: 'Excluír' }).click();
  await waitOptions(page, ['1|À VISTA|1.234,50', '2|10X SEM JUROS|1.400,00']);

  await screen.getByRole('button', { name: 'Gravar' }).click();
  // More vacancies than the bus has seats: asked, and saved as typed.
  const mais = page.getByRole('alertdialog');
  await mais.getByText('Atenção! As 46 vagas passam dos 40 lugares dos ônibus do pacote. Deseja gravar assim mesmo?').waitFor();
  await mais.getByRole('button', { name: 'Sim' }).click();
  await nome.waitFor({ state: 'hidden' });
  await waitNames(page, ['GRAMADO', 'PORTO SEGURO']);

  // Edit it: the options come back as stored; the name and vacancies change.
  await grid.getByRole('row').filter({ hasText: 'PORTO SEGURO' }).dblclick();
  await nome.waitFor();
  assert.equal(await nome.inputValue(), 'PORTO SEGURO');
  await waitOptions(page, ['1|À VISTA|1.234,50', '2|10X SEM JUROS|1.400,00']);
  assert.equal(await screen.getByRole('textbox', { name: 'Juros' }).inputValue(), '1,500');
  await nome.fill('');
  await nome.pressSequentially('porto seguro e arraial');
  const vagas = screen.getByRole('textbox', { name: 'Vagas' });
  await vagas.fill('');
  await vagas.pressSequentially('44');
  await screen.getByRole('button', { name: 'Gravar' }).click();
  await mais.getByText('Atenção! As 44 vagas passam dos 40 lugares dos ônibus do pacote. Deseja gravar assim mesmo?').waitFor();
  await mais.getByRole('button', { name: 'Sim' }).click();
  await nome.waitFor({ state: 'hidden' });
  await waitNames(page, ['GRAMADO', 'PORTO SEGURO E ARRAIAL']);

  // Searched by part of a word of its name, and by a word only the description holds.
  await pesquisa.pressSequentially('arrai');
  await pesquisar.click();
  await waitNames(page, ['PORTO SEGURO E ARRAIAL']);
  await pesquisa.fill('');
  await pesquisa.pressSequentially('caf');
  await pesquisar.click();
  await waitNames(page, ['PORTO SEGURO E ARRAIAL']);
  const row = grid.getByRole('row').filter({ hasText: 'PORTO SEGURO E ARRAIAL' });
  assert.equal(await row.locator('td').nth(3).textContent(), '44');
  assert.equal(await row.locator('td').nth(11).textContent(), '1,50');

  // Every package: the inactive one is grey.
  await pesquisa.fill('');
  await screen.getByRole('checkbox', { name: 'Somente Ativos' }).click();
  await pesquisar.click();
  await waitNames(page, ['BONITO', 'GRAMADO', 'PORTO SEGURO E ARRAIAL']);
  const colour = (r) => grid.getByRole('row').filter({ hasText: r }).locator('td').nth(NAME_CELL)
    .evaluate((n) => getComputedStyle(n).color);
  // The screen's grey (#F0F0F0) reads at 1.1:1 on white: it is darkened until it reads at 4.5:1.
  assert.match(await colour('BONITO'), /^rgb\((\d+), \1, \1\)$/);
  assert.notEqual(await colour('GRAMADO'), await colour('BONITO'));

  // Apagar: asked first, then refused for the inactive package and the one with contracts.
  for (const [r, refusal] of [['BONITO', 'O registro não está ativo e não pode ser excluído'],
    ['GRAMADO', 'O pacote possui contratos e não pode ser excluído.']]) {
    await grid.getByRole('row').filter({ hasText: r }).click();
    await screen.getByRole('button', { name: 'Apagar' }).click();
    const question = page.getByRole('alertdialog', { name: 'Excluír' });
    await question.getByText('Tem certeza que deseja excluir o registro?').waitFor();
    await question.getByRole('button', { name: 'Sim' }).click();
    await okMessage(page, refusal);
  }
  await waitNames(page, ['BONITO', 'GRAMADO', 'PORTO SEGURO E ARRAIAL']);

  // Escape closes the screen.
  await pesquisa.press('Escape');
  await screen.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Pacotes' }).waitFor();
}

// What the page showed when it failed: the option boxes too.
runPage('pacotes', url, scenario, {
  timeout: TIMEOUT,
  onFailure: async (page) => {
    const boxes = await page.locator('[data-name="grupopagamento"] input').evaluateAll((l) => l.map((i) => i.value));
    console.error('caixas das opções: ' + JSON.stringify(boxes));
  },
});
