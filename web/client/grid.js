// The data grid in the browser: titles (sortable, resizable), one page of rows as text, the
// current row, check box columns, the per-cell font colours the server drew, the pager and the
// row editor (one line of editors with confirm and cancel).
'use strict';

(() => {
  const CURRENT_ROW = '#cfe2ff';
  const SHORT_TEXT = 200;  // a column's text up to this width is never cut when the grid scrolls
  function build(rec, api) {
    const { el } = api;
    rec.api = api;
    rec.el = el('div', 'vl-ctl vl-grid');
    rec.scroll = el('div', 'vl-grid-scroll', rec.el);
    rec.table = el('table', '', rec.scroll);
    // The table itself is the grid, so that its rows are the grid's rows.
    rec.table.setAttribute('role', 'grid');
    rec.thead = el('thead', '', rec.table);
    rec.tbody = el('tbody', '', rec.table);
    rec.editbar = el('div', 'vl-grid-editbar', rec.el);
    rec.editbar.hidden = true;
    const ok = el('button', 'btn btn-sm btn-success', rec.editbar);
    ok.type = 'button';
    ok.textContent = 'Confirmar';
    ok.addEventListener('click', () => post(rec, api));
    const cancel = el('button', 'btn btn-sm btn-secondary', rec.editbar);
    cancel.type = 'button';
    cancel.textContent = 'Cancelar';
    cancel.addEventListener('click', () => cancelEdit(rec, api));
    rec.pager = el('div', 'vl-grid-pager', rec.el);
    rec.mask = el('div', 'vl-grid-mask', rec.el);
    rec.mask.hidden = true;
    // A page or a sort whose answer brought no rows (an error, say) does not leave the mask up.
    const idle = () => {
      if (!rec.el.isConnected && rec.rendered) window.removeEventListener('vialuna:idle', idle);
      else loading(rec, false);
    };
    window.addEventListener('vialuna:idle', idle);
    // The columns are fitted again whenever the grid's room changes.
    let pending = false;
    rec.resize = new ResizeObserver(() => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        fitColumns(rec);
      });
    });
    rec.resize.observe(rec.scroll);
    rec.value = () => {
      if (!rec.editor) return undefined;
      const edit = {};
      for (const [field, input] of Object.entries(rec.editor)) {
        edit[field] = input.type === 'checkbox' ? input.checked : input.value;
      }
      return { edit };
    };
  }

  function post(rec, api) {
    if (rec.editor) api.touch(rec);
    api.fire(rec, 'rowpost');
  }

  function cancelEdit(rec, api) {
    api.fire(rec, 'rowcancel');
  }

  function loading(rec, on) {
    rec.mask.textContent = '';
    if (on) {
      const box = document.createElement('div');
      box.setAttribute('role', 'status');
      box.textContent = rec.props.loadText || '';
      rec.mask.appendChild(box);
    }
    rec.mask.hidden = !on;
  }

  function send(rec, api, type, extra) {
    loading(rec, type === 'page' || type === 'sort');
    api.fire(rec, type, extra);
  }

  function update(rec, props, api) {
    if ('data' in props) loading(rec, false);
    if ('label' in props) {
      if (rec.props.label) rec.table.setAttribute('aria-label', rec.props.label);
      else rec.table.removeAttribute('aria-label');
    }
    if (!('columns' in props) && !('data' in props) && !('options' in props)) return;
    // A new current row alone moves the highlight; the rows stay, so a double click still lands.
    const p = rec.props;
    const data = p.data || {};
    const key = JSON.stringify([p.columns, p.options, p.pageSize, rec.sort, Object.assign({}, data, { current: null })]);
    if (key === rec.renderedKey && !data.editing) return highlight(rec, data.current);
    rec.renderedKey = key;
    render(rec, api);
  }

  // The screen's font colours of a row, readable on what lies behind each cell now.
  function paint(tr, api) {
    const current = tr.classList.contains('vl-current');
    for (const td of tr.cells) {
      if (td.dataset.colour) td.style.color = api.readable(td.dataset.colour, current ? CURRENT_ROW : td.dataset.ground);
    }
  }

  function highlight(rec, current) {
    for (const tr of rec.tbody.rows) {
      const on = Number(tr.getAttribute('aria-rowindex')) - 1 === current;
      tr.classList.toggle('vl-current', on);
      paint(tr, rec.api);
      if (on) tr.setAttribute('aria-selected', 'true');
      else tr.removeAttribute('aria-selected');
      const ind = tr.querySelector('td.vl-indicator');
      if (ind) ind.textContent = on ? '▶' : '';
    }
  }

  function render(rec, api) {
    const { el } = api;
    const p = rec.props;
    const o = p.options || {};
    const data = p.data || { rows: [], total: 0, page: 0, pages: 1, first: 0, current: -1 };
    const cols = (p.columns || []).map((c, i) => Object.assign({ index: i }, c)).filter((c) => c.visible !== false);
    rec.cols = cols;
    rec.rendered = true;
    rec.el.classList.toggle('vl-lines', o.colLines !== false || o.rowLines !== false);
    if (o.cellFont) rec.tbody.style.fontSize = o.cellFont + 'px';

    // Titles.
    rec.thead.textContent = '';
    rec.thead.hidden = o.titles === false;
    const htr = el('tr', '', rec.thead);
    if (o.indicator !== false) el('th', 'vl-indicator', htr);
    for (const c of cols) {
      const th = el('th', '', htr);
      th.style.width = c.width + 'px';
      th.style.minWidth = c.width + 'px';
      th.style.maxWidth = c.width + 'px';
      th.style.textAlign = c.titleAlign || 'left';
      th.style.position = 'sticky';
      if (o.titleFont) th.style.fontSize = o.titleFont + 'px';
      th.setAttribute('scope', 'col');
      const label = el('span', '', th);
      label.textContent = c.title;
      if (c.sortable && api.has(rec, 'sort')) {
        th.classList.add('vl-sortable');
        const dirOf = () => (rec.sort && rec.sort.field === c.field ? rec.sort.dir : null);
        const dir = dirOf();
        th.setAttribute('aria-sort', dir === 'asc' ? 'ascending' : dir === 'desc' ? 'descending' : 'none');
        if (dir) el('i', 'fa fa-sort-' + (dir === 'asc' ? 'asc' : 'desc') + ' ml-1', th).setAttribute('aria-hidden', 'true');
        th.addEventListener('click', (e) => {
          if (e.target.classList.contains('vl-resize') || rec.editor) return;
          const next = dirOf() === 'asc' ? 'desc' : 'asc';
          rec.sort = { field: c.field, dir: next };
          send(rec, api, 'sort', { field: c.field, dir: next });
        });
      }
      if (o.colResize !== false) {
        const handle = el('span', 'vl-resize', th);
        handle.addEventListener('mousedown', (e) => startResize(rec, api, th, c, e));
      }
    }

    rec.table.style.width = cols.reduce((sum, c) => sum + c.width, o.indicator !== false ? 16 : 0) + 'px';

    // Rows.
    rec.tbody.textContent = '';
    const editing = data.editing && typeof data.editing === 'object' ? data.editing : null;
    const wasEditing = !!rec.editor;
    rec.editor = null;
    data.rows.forEach((row, i) => {
      const absolute = data.first + i;
      const tr = el('tr', '', rec.tbody);
      tr.setAttribute('aria-rowindex', String(absolute + 1));
      if (absolute === data.current) {
        tr.classList.add('vl-current');
        tr.setAttribute('aria-selected', 'true');
      }
      if (o.indicator !== false) {
        const ind = el('td', 'vl-indicator', tr);
        if (absolute === data.current) ind.textContent = editing ? '✎' : '▶';
      }
      if (editing && editing.row === absolute) {
        tr.classList.add('vl-editor');
        rec.editor = {};
        for (const c of cols) editorCell(rec, api, tr, c, row[c.index], editing.values || {});
        return;
      }
      const fonts = data.fonts && data.fonts[i];
      for (const c of cols) {
        const td = el('td', '', tr);
        td.style.textAlign = c.align || 'left';
        if (c.color) td.style.backgroundColor = c.color;
        // The colour the screen drew, kept readable on the cell (or on the current row's highlight).
        if (fonts && fonts[c.index]) {
          td.dataset.colour = fonts[c.index];
          td.dataset.ground = c.color || '#ffffff';
        }
        const text = row[c.index] == null ? '' : String(row[c.index]);
        if (c.check) {
          const on = text === c.check.on;
          const box = el('i', 'fa ' + (on ? 'fa-check-square-o' : 'fa-square-o') + ' mr-1', td);
          box.setAttribute('aria-hidden', 'true');
          if (o.editing && !c.readOnly) {
            box.style.cursor = 'pointer';
            box.addEventListener('click', (e) => {
              e.stopPropagation();
              if (!rec.editor) api.fire(rec, 'check', { row: absolute, field: c.field });
            });
          }
        }
        td.appendChild(document.createTextNode(text));
        td.title = text;
      }
      tr.addEventListener('click', () => {
        if (rec.editor || absolute === (rec.props.data || {}).current) return;
        for (const other of rec.tbody.querySelectorAll('tr.vl-current')) {
          other.classList.remove('vl-current');
          paint(other, api);
        }
        tr.classList.add('vl-current');
        paint(tr, api);
        api.fire(rec, 'select', { row: absolute });
      });
      tr.addEventListener('dblclick', () => {
        if (!rec.editor) api.fire(rec, 'dblclick', { row: absolute });
      });
      paint(tr, api);
    });
    rec.editbar.hidden = !rec.editor;
    if (rec.editor && !wasEditing) {
      const first = rec.tbody.querySelector('tr.vl-editor input:not([readonly])');
      if (first) first.focus();
      const tr = rec.tbody.querySelector('tr.vl-editor');
      if (tr) tr.scrollIntoView({ block: 'nearest' });
    }
    renderPager(rec, api, data);
    fitColumns(rec);
  }

  // The widths of the columns in the grid's room: a title is never cut while the grid has room
  // for it; a grid too narrow for its columns first takes the width its columns do not use
  // (beyond their titles and the rows shown), then scrolls sideways; spare room goes to the
  // columns whose text is cut.
  function fitColumns(rec) {
    const cols = rec.cols || [];
    // The collapsed borders add a pixel or two to the columns' sum.
    const room = rec.scroll.clientWidth - 2;
    if (!cols.length || !rec.el.isConnected || room <= 0) return;
    const heads = [...rec.thead.querySelectorAll('th')].filter((th) => !th.classList.contains('vl-indicator'));
    if (heads.length !== cols.length) return;
    const indicator = rec.thead.querySelector('th.vl-indicator') ? 16 : 0;
    // Measured in the page's pixels; the grid may stand in a container that is scaled down.
    const first = heads[0];
    const scale = first.offsetWidth > 0 ? first.getBoundingClientRect().width / first.offsetWidth : 1;
    const range = document.createRange();
    const textWidth = (node) => {
      range.selectNodeContents(node);
      return range.getBoundingClientRect().width / (scale || 1);
    };
    const titles = heads.map((th) => {
      const label = th.querySelector('span');
      const icon = th.querySelector('i');
      return Math.ceil((label ? textWidth(label) : 0) + (icon ? icon.offsetWidth + 4 : 0) + 14);
    });
    const content = titles.slice();
    for (const tr of rec.tbody.rows) {
      if (tr.classList.contains('vl-editor')) continue;
      const cells = [...tr.cells].filter((td) => !td.classList.contains('vl-indicator'));
      cells.forEach((td, i) => {
        if (i < content.length && td.textContent) content[i] = Math.max(content[i], Math.ceil(textWidth(td) + 14));
      });
    }
    const sum = (list) => list.reduce((a, b) => a + b, 0);
    let widths = cols.map((c, i) => Math.max(c.width, titles[i]));
    let over = sum(widths) + indicator - room;
    if (rec.editor) {
      // The row editor: every field at least as wide as it was drawn and as its widest value (the
      // column's rows shown, what it holds, all of its mask); the grid scrolls sideways for it.
      widths = cols.map((c, i) => Math.max(widths[i], content[i], editorWidth(rec.editor[c.field], c)));
      over = sum(widths) + indicator - room;
    } else if (over > 0) {
      const slack = widths.map((w, i) => Math.max(0, w - content[i]));
      const total = sum(slack);
      if (total > 0) {
        const take = Math.min(over, total);
        widths = widths.map((w, i) => w - Math.ceil((slack[i] * take) / total));
      }
      over = sum(widths) + indicator - room;
    }
    if (over > 0) {
      // It scrolls sideways anyway: a short text cut in a narrow column is shown whole.
      widths = widths.map((w, i) => (content[i] > w && content[i] <= SHORT_TEXT ? content[i] : w));
    } else {
      const short = widths.map((w, i) => Math.max(0, content[i] - w));
      const total = sum(short);
      if (total > 0) {
        const give = Math.min(-over, total);
        widths = widths.map((w, i) => w + Math.floor((short[i] * give) / total));
      }
    }
    heads.forEach((th, i) => {
      th.style.width = th.style.minWidth = th.style.maxWidth = widths[i] + 'px';
    });
    rec.table.style.width = sum(widths) + indicator + 'px';
    // A grid that scrolls can be reached by the keyboard to scroll it (unless the screen keeps
    // it out of the tab order).
    const s = rec.scroll;
    if ((s.scrollWidth > s.clientWidth + 1 || s.scrollHeight > s.clientHeight + 1) && rec.props.tabStop !== false) s.tabIndex = 0;
    else s.removeAttribute('tabindex');
  }

  // The width an editor's input needs to show all of its value, or of its mask filled in.
  const measuring = document.createElement('canvas').getContext('2d');
  function editorWidth(input, c) {
    if (!input || input.type === 'checkbox') return 0;
    const cs = getComputedStyle(input);
    measuring.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const texts = [input.value];
    if (c.mask) texts.push(window.VialunaMask.compile(c.mask).slots.map((s) => (s.fixed !== undefined ? s.fixed : s.test.test('0') ? '0' : 'M')).join(''));
    const text = Math.max(...texts.map((t) => measuring.measureText(t).width));
    const edges = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((a, k) => a + (parseFloat(cs[k]) || 0), 0);
    // The cell's own padding and border, and a pixel for the caret.
    return Math.ceil(text + edges + 4);
  }

  function editorCell(rec, api, tr, c, shown, values) {
    const td = api.el('td', '', tr);
    if (c.readOnly) {
      td.textContent = shown == null ? '' : String(shown);
      return;
    }
    const input = api.el('input', 'x-form-text', td);
    if (c.check) {
      input.type = 'checkbox';
      input.checked = !!values[c.field];
    } else if (c.password) {
      // A new secret only; the stored one never comes to the page.
      input.type = 'password';
      input.autocomplete = 'new-password';
      input.value = '';
    } else {
      input.type = 'text';
      input.value = values[c.field] == null ? '' : String(values[c.field]);
      if (c.mask) {
        const m = window.VialunaMask.compile(c.mask);
        input.addEventListener('input', () => window.VialunaMask.apply(m, input));
      }
    }
    input.setAttribute('aria-label', c.title);
    input.dataset.field = c.field;
    input.addEventListener('input', () => {
      api.touch(rec);
      // A value typed longer than its field widens the column, as wide as the value.
      if (editorWidth(input, c) > td.offsetWidth) fitColumns(rec);
    });
    input.addEventListener('change', () => api.touch(rec));
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        post(rec, api);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        cancelEdit(rec, api);
      }
    });
    rec.editor[c.field] = input;
  }

  function renderPager(rec, api, data) {
    const { el } = api;
    rec.pager.textContent = '';
    const size = rec.props.pageSize || 0;
    rec.pager.hidden = size <= 0;
    if (size <= 0) return;
    const pages = Math.max(1, data.pages || 1);
    const page = data.page || 0;
    const button = (icon, label, target, disabled) => {
      const b = el('button', 'btn btn-sm btn-light', rec.pager);
      b.type = 'button';
      b.title = label;
      b.setAttribute('aria-label', label);
      b.disabled = disabled || !!rec.editor;
      el('i', icon, b).setAttribute('aria-hidden', 'true');
      b.addEventListener('click', () => send(rec, api, 'page', { page: target }));
    };
    button('fa fa-step-backward', 'Primeira página', 0, page === 0);
    button('fa fa-chevron-left', 'Página anterior', page - 1, page === 0);
    const where = el('span', '', rec.pager);
    where.textContent = 'Página ' + (page + 1) + ' de ' + pages;
    button('fa fa-chevron-right', 'Próxima página', page + 1, page >= pages - 1);
    button('fa fa-step-forward', 'Última página', pages - 1, page >= pages - 1);
    const info = el('span', 'vl-info', rec.pager);
    info.textContent = data.total
      ? 'Exibindo ' + (data.first + 1) + ' - ' + (data.first + data.rows.length) + ' de ' + data.total
      : 'Nenhum registro';
  }

  function startResize(rec, api, th, c, e) {
    e.preventDefault();
    e.stopPropagation();
    const startX = e.clientX;
    const startW = th.offsetWidth;
    const move = (m) => {
      const w = Math.max(20, startW + m.clientX - startX);
      th.style.width = th.style.minWidth = th.style.maxWidth = w + 'px';
    };
    const up = (m) => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      const w = Math.max(20, Math.round(startW + m.clientX - startX));
      if (w !== c.width) api.fire(rec, 'colresize', { field: c.field, width: w });
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  }

  window.Vialuna.registerControl('grid', { build, update });
})();
