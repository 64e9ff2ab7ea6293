// The chart control's drawing, loaded with Chart.js by charts.js when a screen shows its first
// chart: a title, a note beside it, a Chart.js canvas named by the title and described by the
// server's summary, and the same figures as a table under it (the text alternative). Money comes
// as "1234.56" and is shown as "R$ 1.234,56"; a bar, or its row's button in the table, sends the
// "bar" event with its index.
'use strict';

(() => {
  const moeda = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });
  const inteiro = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });
  const formatar = (format, value) => (format === 'money' ? moeda : inteiro).format(Number(value) || 0);
  let described = 0;

  // Fills the control's box, which charts.js made and placed.
  function build(rec, api) {
    const { el } = api;
    rec.el.setAttribute('role', 'group');
    const head = el('div', '', rec.el);
    head.style.cssText = 'display:flex;flex-wrap:wrap;align-items:baseline;gap:4px 16px;margin-bottom:4px';
    rec.titleEl = el('div', '', head);
    rec.titleEl.style.cssText = 'font-weight:bold;font-size:15px;color:#212529';
    rec.titleEl.id = rec.id + '-titulo';
    rec.el.setAttribute('aria-labelledby', rec.titleEl.id);
    rec.noteEl = el('div', '', head);
    rec.noteEl.style.cssText = 'font-weight:bold;font-size:15px;color:#A51D1D';
    rec.box = el('div', '', rec.el);
    rec.box.style.cssText = 'position:relative;width:100%';
    rec.canvas = el('canvas', '', rec.box);
    rec.canvas.setAttribute('role', 'img');
    rec.descEl = el('p', 'sr-only', rec.el);
    rec.descEl.id = rec.id + '-descricao-' + ++described;
    rec.canvas.setAttribute('aria-describedby', rec.descEl.id);
    rec.details = el('details', '', rec.el);
    rec.details.style.cssText = 'margin-top:4px';
    const summary = el('summary', '', rec.details);
    summary.style.cssText = 'cursor:pointer;color:#1f5f99';
    rec.summary = summary;
    rec.table = el('table', 'table table-sm table-bordered', rec.details);
    rec.table.style.cssText = 'width:auto;margin:4px 0 0 0;font-size:12px';
  }

  function update(rec, props, api) {
    const p = rec.props;
    // The control grows with its table; its height is the canvas's.
    rec.el.style.height = '';
    if ('height' in props || !rec.box.style.height) rec.box.style.height = Math.max(120, (Number(p.height) || 240) - 40) + 'px';
    if ('title' in props) {
      rec.titleEl.textContent = p.title || '';
      rec.canvas.setAttribute('aria-label', p.title || '');
      rec.summary.textContent = 'Tabela: ' + (p.title || '');
    }
    if ('description' in props) rec.descEl.textContent = p.description || '';
    if ('chart' in props) {
      rec.noteEl.textContent = (p.chart && p.chart.note) || '';
      table(rec, api);
      draw(rec, api);
    }
    // The browser asks for the figures once the chart is on the page.
    if (!rec.asked && api.has(rec, 'load')) {
      rec.asked = true;
      setTimeout(() => api.controls.get(rec.id) === rec && api.fire(rec, 'load'), 0);
    }
  }

  function choose(rec, api, index) {
    if (api.has(rec, 'bar') && api.enabled(rec)) api.fire(rec, 'bar', { index });
  }

  function table(rec, api) {
    const t = (rec.props.chart && rec.props.chart.table) || { columns: [], rows: [] };
    const numeric = t.numeric || [];
    rec.table.textContent = '';
    const head = rec.table.createTHead().insertRow();
    (t.columns || []).forEach((c, i) => {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = c;
      if (numeric[i]) th.style.textAlign = 'right';
      head.appendChild(th);
    });
    const body = rec.table.createTBody();
    const clickable = !!(rec.props.chart && rec.props.chart.clickable);
    (t.rows || []).forEach((row, r) => {
      const tr = body.insertRow();
      row.forEach((text, i) => {
        const cell = document.createElement(i === 0 ? 'th' : 'td');
        if (i === 0) cell.scope = 'row';
        if (numeric[i]) cell.style.textAlign = 'right';
        if (i === 0 && clickable) {
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'btn btn-link btn-sm p-0';
          b.style.cssText = 'color:#1f5f99;text-align:left;font-size:12px';
          b.textContent = text;
          b.title = 'Abrir os contratos de ' + text;
          b.addEventListener('click', () => choose(rec, api, r));
          cell.appendChild(b);
        } else {
          cell.textContent = text;
        }
        tr.appendChild(cell);
      });
    });
  }

  function draw(rec, api) {
    const c = rec.props.chart;
    if (!c || !c.labels) return;
    if (rec.chart) rec.chart.destroy();
    rec.chart = new window.Chart(rec.canvas, config(rec, api, c));
  }

  function config(rec, api, c) {
    const horizontal = !!c.horizontal;
    const valueAxis = horizontal ? 'x' : 'y';
    const series = c.series || [];
    const formatOf = (axis) => {
      const s = series.find((x) => (x.axis || 'y') === axis);
      return s ? s.format : 'int';
    };
    const datasets = series.map((s) => ({
      type: s.type === 'line' ? 'line' : 'bar',
      label: s.label,
      data: (s.values || []).map(Number),
      backgroundColor: s.color,
      borderColor: s.color,
      borderWidth: s.type === 'line' ? 2 : 0,
      pointRadius: 3,
      maxBarThickness: 28,
      xAxisID: horizontal ? 'x' : 'x',
      yAxisID: horizontal ? 'y' : s.axis === 'y2' ? 'y2' : 'y',
      format: s.format,
      order: s.type === 'line' ? 0 : 1,
    }));
    const scales = {};
    const tick = (format) => ({ callback: (v) => formatar(format, v), precision: format === 'money' ? undefined : 0 });
    const titles = c.axisTitles || {};
    const title = (text) => (text ? { display: true, text, color: '#495057' } : undefined);
    scales[valueAxis] = { stacked: !!c.stacked, beginAtZero: true, ticks: tick(formatOf('y')), title: title(titles.value) };
    scales[horizontal ? 'y' : 'x'] = { stacked: !!c.stacked, ticks: { autoSkip: !horizontal }, title: title(titles.category) };
    if (series.some((s) => s.axis === 'y2')) {
      scales.y2 = { position: 'right', beginAtZero: true, grid: { drawOnChartArea: false }, ticks: tick(formatOf('y2')),
        title: title(titles.value2) };
    }
    return {
      type: 'bar',
      data: { labels: c.labels, datasets },
      options: {
        indexAxis: horizontal ? 'y' : 'x',
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        locale: 'pt-BR',
        scales,
        interaction: { mode: 'index', intersect: !horizontal ? false : true },
        plugins: {
          legend: { position: 'top' },
          tooltip: {
            callbacks: {
              label: (ctx) => ctx.dataset.label + ': ' + formatar(ctx.dataset.format, ctx.raw),
            },
          },
        },
        onClick: (event, elements) => {
          if (c.clickable && elements && elements.length) choose(rec, api, elements[0].index);
        },
        onHover: (event, elements) => {
          if (event.native && event.native.target) event.native.target.style.cursor = c.clickable && elements.length ? 'pointer' : '';
        },
      },
    };
  }

  window.VialunaChart = Object.freeze({ build, update });
})();
