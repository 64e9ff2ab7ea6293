// The forms layer in the browser: builds the forms the session sends (plain DOM, docking with
// flex), keeps them in step with the property changes of each reply, and reports the user's
// actions with the values the user touched. Texts from data are always set as text; only
// captions the server's code wrote (buttons, labels marked html) are HTML.
'use strict';

(() => {
  const V = window.Vialuna;
  const controls = new Map(); // id -> record
  const layers = []; // open forms and message boxes, newest last: {form} or {dialog}
  const touched = new Set(); // ids whose value the user changed since the last event
  let pendingFocus = null;

  const el = (tag, cls, parent) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  };
  const px = (v) => (typeof v === 'number' ? v + 'px' : '');
  const has = (rec, ev) => Array.isArray(rec.props.ev) && rec.props.ev.includes(ev);

  // ---- Fitting the layouts to the viewport ----

  // The layouts were drawn for a screen 1366 pixels wide: a wide margin (a picture set off from
  // the edges, a button set apart from the others) narrows with a narrower viewport.
  const DRAWN_FOR = 1366;
  const hMargin = (m) => (m > 24 ? `min(${m}px, ${((m * 100) / DRAWN_FOR).toFixed(3)}vw)` : m + 'px');
  function marginText(m) {
    const [l, t, r, b] = m.map((v) => Number(v) || 0);
    return `${t}px ${hMargin(r)} ${b}px ${hMargin(l)}`;
  }

  // The height of one line of a bar: its own height inside its frame.
  function lineHeight(bar) {
    if (!bar || !bar.dock || bar.type === 'form') return 0;
    const p = bar.props;
    if (!(p.height > 0)) return 0;
    if (p.align === 'left' || p.align === 'right' || p.align === 'client') return 0;
    const framed = (bar.type === 'groupbox' && p.border !== false) || (bar.type === 'panel' && p.border);
    return p.height - (framed ? 2 : 0);
  }

  const TWO_LINE_BUTTON = 76;
  // A control docked left or right stands in a line of its bar: as tall as the bar was drawn, so
  // that a wrapped line is as tall as the first. Before the line wraps, an empty box (a spacer)
  // gives up most of its width and a button up to a fifth of its own; neither grows past the
  // width it was drawn with, and the buttons get theirs back first.
  function inLine(rec) {
    if (!rec.el || rec.type === 'form') return;
    const p = rec.props;
    const s = rec.el.style;
    const side = p.align === 'left' || p.align === 'right';
    const spacer = side && !!rec.dock && p.width > 0 && ![...controls.values()].some((c) => c.parent === rec.id);
    const m = Array.isArray(p.margins) ? p.margins.map((v) => Number(v) || 0) : [0, 0, 0, 0];
    const line = side ? lineHeight(controls.get(rec.parent)) : 0;
    // Only a button tall enough for its icon over two lines of label gives up width.
    const button = side && rec.type === 'button' && p.width > 0 && line - m[1] - m[3] >= TWO_LINE_BUTTON;
    rec.el.classList.toggle('vl-shrinks', button);
    rec.el.classList.toggle('vl-spacer', spacer);
    s.flexBasis = button ? Math.max(48, Math.round(p.width * 0.8)) + 'px' : spacer ? Math.round(p.width * 0.3) + 'px' : '';
    s.maxWidth = button || spacer ? p.width + 'px' : '';
    if (!side) return;
    s.minHeight = line > 0 ? Math.max(0, line - m[1] - m[3]) + 'px' : '';
  }

  // The width a control at a fixed position fills: a label's box is often drawn wider than its
  // text, which is all it shows.
  const measure = document.createRange();
  function usedWidth(rec) {
    const width = rec.props.width || 0;
    if (rec.type !== 'label' || !rec.el.isConnected || !rec.el.offsetWidth) return width;
    measure.selectNodeContents(rec.el);
    const scale = rec.el.getBoundingClientRect().width / rec.el.offsetWidth || 1;
    return Math.min(width, Math.ceil(measure.getBoundingClientRect().width / scale) + 2);
  }

  // Containers holding controls at fixed positions: when the container is narrower than the
  // positions need, its content is scaled down (not below MIN_ZOOM; under it, it scrolls), and
  // it keeps the height of its lowest control so that a window around it scrolls rather than cuts.
  const MIN_ZOOM = 0.7;
  function fitPositions(rec, kids) {
    const box = rec.dock.box;
    let right = 0;
    let bottom = 0;
    let side = 0;
    for (const c of kids) {
      if (c.props.visible === false || c.type === 'timer' || c.type === 'upload') continue;
      const p = c.props;
      const m = Array.isArray(p.margins) ? p.margins.map((v) => Number(v) || 0) : [0, 0, 0, 0];
      const align = p.align || 'none';
      if (align === 'none') {
        right = Math.max(right, (p.left || 0) + usedWidth(c) + m[0] + m[2]);
        bottom = Math.max(bottom, (p.top || 0) + (p.height || 0) + m[1] + m[3]);
      } else if (align === 'right') {
        side += (p.width || 0) + m[0] + m[2];
      }
    }
    if (!right) {
      if (box.style.zoom) box.style.zoom = '';
      box.classList.remove('vl-scroll-x');
      return;
    }
    const needed = right + side;
    box.style.zoom = '';
    const room = box.clientWidth;
    let zoom = 1;
    if (room > 0 && needed > room + 1) zoom = Math.max(MIN_ZOOM, room / needed);
    box.style.zoom = zoom < 1 ? zoom.toFixed(4) : '';
    box.classList.toggle('vl-scroll-x', needed * zoom > room + 1);
    if (rec.type !== 'form') box.style.minHeight = px(Math.max(rec.minHeight || 0, bottom));
  }

  // Text colours the screens chose are kept readable (4.5:1 at least) on what lies behind them:
  // too light a colour is darkened towards black (too dark a one on a dark ground lightened), so
  // it keeps its hue.
  const rgbOf = (text) => {
    const t = String(text || '').trim();
    let m = /^#([0-9a-f]{6})$/i.exec(t);
    if (m) return [0, 2, 4].map((i) => parseInt(m[1].substr(i, 2), 16));
    m = /^#([0-9a-f]{3})$/i.exec(t);
    if (m) return [0, 1, 2].map((i) => parseInt(m[1][i] + m[1][i], 16));
    m = /^rgba?\(([^)]+)\)$/.exec(t);
    if (!m) return null;
    const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    if (v.length > 3 && v[3] === 0) return null;
    return v.slice(0, 3);
  };
  const luminance = (c) =>
    c.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const contrast = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  function readable(colour, ...grounds) {
    const fg = rgbOf(colour);
    const bgs = grounds.map(rgbOf).filter(Boolean);
    if (!fg || !bgs.length) return colour;
    if (bgs.every((b) => contrast(fg, b) >= 4.6)) return colour;
    const toward = bgs.every((b) => luminance(b) > 0.18) ? [0, 0, 0] : [255, 255, 255];
    for (let t = 0.05; t < 1; t += 0.05) {
      const c = fg.map((v, i) => Math.round(v + (toward[i] - v) * t));
      if (bgs.every((b) => contrast(c, b) >= 4.6)) return `rgb(${c.join(', ')})`;
    }
    return `rgb(${toward.join(', ')})`;
  }

  // The colour behind a node: the first ancestor's own background.
  function groundOf(node) {
    for (let n = node; n && n.nodeType === 1; n = n.parentElement) {
      const c = rgbOf(getComputedStyle(n).backgroundColor);
      if (c) return `rgb(${c.join(', ')})`;
    }
    return '#ffffff';
  }

  // A text box named only for screen readers (no label on its form shows that name) shows the
  // name in its empty box, so that a person too reads what it is for.
  const TEXT_BOXES = new Set(['edit', 'number', 'date', 'memo']);
  function showNames() {
    const labels = new Map();
    for (const c of controls.values()) {
      if (c.type !== 'label' || c.props.visible === false) continue;
      if (!labels.has(c.form)) labels.set(c.form, new Set());
      labels.get(c.form).add(c.el.textContent.trim());
    }
    for (const c of controls.values()) {
      if (!TEXT_BOXES.has(c.type) || !c.input || c.props.placeholder || !c.props.label) continue;
      const named = labels.has(c.form) && labels.get(c.form).has(c.props.label.trim());
      if (!named && !c.input.placeholder) {
        c.input.placeholder = c.props.label;
        c.input.dataset.vlName = 'shown';
      } else if (named && c.input.dataset.vlName) {
        c.input.placeholder = '';
        delete c.input.dataset.vlName;
      }
    }
  }

  let relayoutPending = false;
  function relayoutSoon() {
    if (relayoutPending) return;
    relayoutPending = true;
    requestAnimationFrame(relayout);
  }

  function relayout() {
    relayoutPending = false;
    const kids = new Map();
    for (const c of controls.values()) {
      if (!kids.has(c.parent)) kids.set(c.parent, []);
      kids.get(c.parent).push(c);
    }
    // Parents first (the controls were made in that order), so a child measures its room in
    // the parent's own scale.
    for (const rec of controls.values()) {
      if (!rec.dock || !rec.el.isConnected || rec.el.closest('.vl-hidden')) continue;
      fitPositions(rec, kids.get(rec.id) || []);
    }
    showNames();
    for (const node of document.querySelectorAll('[data-vl-colour]')) {
      node.style.color = readable(node.dataset.vlColour, groundOf(node));
    }
  }
  window.addEventListener('resize', relayoutSoon);

  // ---- Sending ----

  function takeValues() {
    const values = {};
    for (const id of touched) {
      const rec = controls.get(id);
      if (rec && rec.value) values[id] = rec.value();
    }
    touched.clear();
    return values;
  }

  function fire(rec, type, extra) {
    V.send(Object.assign({ type, id: rec.id }, extra || {}), takeValues());
  }

  function touch(rec) {
    touched.add(rec.id);
  }

  // ---- Building ----

  // A docking container: children land in the slot of their alignment.
  function makeDock(box) {
    box.classList.add('vl-dock');
    const tops = el('div', 'vl-tops', box);
    const middle = el('div', 'vl-middle', box);
    const lefts = el('div', 'vl-lefts', middle);
    const client = el('div', 'vl-client', middle);
    const rights = el('div', 'vl-rights', middle);
    const bottoms = el('div', 'vl-bottoms', box);
    return { box, top: tops, bottom: bottoms, left: lefts, right: rights, client, none: box };
  }

  function place(rec) {
    const parent = controls.get(rec.parent);
    if (!parent) return;
    if (parent.type === 'pagecontrol') {
      parent.pages.appendChild(rec.el);
      return;
    }
    if (!parent.dock) return;
    const align = rec.props.align || 'none';
    const slot = parent.dock[align] || parent.dock.none;
    slot.appendChild(rec.el);
  }

  const builders = {
    form: buildForm,
    panel(rec) {
      rec.el = el('div', 'vl-ctl vl-panel');
      rec.dock = makeDock(rec.el);
    },
    groupbox(rec) {
      rec.el = el('div', 'vl-ctl vl-groupbox');
      rec.legend = el('span', 'vl-legend', rec.el);
      rec.dock = makeDock(rec.el);
    },
    tabsheet(rec) {
      rec.el = el('div', 'vl-ctl vl-tabsheet');
      rec.dock = makeDock(rec.el);
    },
    pagecontrol(rec) {
      rec.el = el('div', 'vl-ctl vl-tabs');
      rec.nav = el('ul', 'nav nav-tabs', rec.el);
      rec.nav.setAttribute('role', 'tablist');
      rec.pages = el('div', 'vl-pages', rec.el);
    },
    label(rec) {
      rec.el = el('div', 'vl-ctl vl-label');
      rec.el.addEventListener('click', () => has(rec, 'click') && enabled(rec) && fire(rec, 'click'));
      rec.el.addEventListener('mouseenter', () => has(rec, 'mouseenter') && fire(rec, 'mouseenter'));
      rec.el.addEventListener('mouseleave', () => has(rec, 'mouseleave') && fire(rec, 'mouseleave'));
    },
    button(rec) {
      rec.el = el('div', 'vl-ctl vl-button');
      rec.input = el('button', 'vl-btn', rec.el);
      rec.input.type = 'button';
      rec.input.addEventListener('click', () => {
        if (!has(rec, 'click')) return;
        // A long action covers the page with its own message before its request leaves.
        if (rec.props.screenMask) window.dispatchEvent(new CustomEvent('vialuna:mask', { detail: rec.props.screenMask }));
        fire(rec, 'click');
      });
      rec.input.addEventListener('dblclick', () => has(rec, 'dblclick') && fire(rec, 'dblclick'));
    },
    edit: buildInput,
    number: buildInput,
    date: buildInput,
    memo: buildInput,
    check(rec) {
      rec.el = el('div', 'vl-ctl');
      const label = el('label', 'vl-check', rec.el);
      rec.input = el('input', '', label);
      rec.input.type = 'checkbox';
      rec.caption = el('span', '', label);
      rec.value = () => rec.input.checked;
      rec.input.addEventListener('change', () => {
        touch(rec);
        if (has(rec, 'click')) fire(rec, 'click');
        else if (has(rec, 'change')) fire(rec, 'change');
      });
      focusEvents(rec);
    },
    combo: buildSelect,
    lookup: buildSelect,
    image(rec) {
      rec.el = el('div', 'vl-ctl vl-image');
      rec.img = el('img', '', rec.el);
      rec.img.alt = '';
    },
    frame(rec) {
      rec.el = el('div', 'vl-ctl vl-frame');
      rec.iframe = el('iframe', '', rec.el);
      rec.iframe.title = 'Documento';
    },
    upload(rec) {
      rec.el = el('div', 'vl-ctl vl-hidden');
    },
    navigator(rec) {
      rec.el = el('div', 'vl-ctl vl-nav');
      rec.el.setAttribute('role', 'toolbar');
    },
  };

  function focusEvents(rec) {
    rec.input.addEventListener('focus', () => has(rec, 'enter') && fire(rec, 'enter'));
    rec.input.addEventListener('blur', () => has(rec, 'exit') && fire(rec, 'exit'));
  }

  function buildInput(rec) {
    rec.el = el('div', 'vl-ctl');
    rec.input = el(rec.type === 'memo' ? 'textarea' : 'input', 'vl-input form-control x-form-text', rec.el);
    if (rec.type !== 'memo') rec.input.type = 'text';
    if (rec.type === 'number') rec.input.inputMode = 'decimal';
    if (rec.type === 'date') {
      rec.input.placeholder = 'dd/mm/aaaa';
      rec.mask = window.VialunaMask.compile('99/99/9999');
    }
    rec.value = () => (rec.mask ? window.VialunaMask.value(rec.mask, rec.input.value) : rec.input.value);
    rec.input.addEventListener('input', () => {
      if (rec.props.charCase === 'upper') upper(rec.input);
      if (rec.mask) window.VialunaMask.apply(rec.mask, rec.input);
      if (rec.type === 'number') markNumber(rec);
      touch(rec);
    });
    rec.input.addEventListener('focus', () => {
      if (rec.mask) window.VialunaMask.apply(rec.mask, rec.input, true);
    });
    rec.input.addEventListener('blur', () => {
      if (rec.mask) window.VialunaMask.apply(rec.mask, rec.input, false);
      if (rec.type === 'number' && markNumber(rec) && rec.props.thousandSep && rec.input.value) rec.input.value = formatNumber(rec, rec.input.value);
    });
    rec.input.addEventListener('change', () => has(rec, 'change') && fire(rec, 'change'));
    focusEvents(rec);
  }

  function upper(input) {
    const start = input.selectionStart;
    const end = input.selectionEnd;
    const up = input.value.toUpperCase();
    if (up !== input.value) {
      input.value = up;
      input.setSelectionRange(start, end);
    }
  }

  // A number box keeps what was typed, as the server gets it, and marks at once a text that is
  // not a number as the server reads one (numberProblem), saying why; the server refuses it.
  const NOT_A_NUMBER = 'O valor digitado não é um número válido.';

  // The server's rule: "-1.234,56", "1234,56", "1234"; groups of three after the first one to
  // three digits; no more places than the box takes (none in a box of integers).
  function numberProblem(rec, text) {
    const t = text.trim();
    if (t === '') return '';
    const dec = rec.props.decimalSep || ',';
    const sep = dec === ',' ? '\\.' : ',';
    const point = dec === ',' ? ',' : '\\.';
    const m = new RegExp('^-?(?:\\d+|\\d{1,3}(?:' + sep + '\\d{3})+)(?:' + point + '(\\d*))?$').exec(t);
    const places = rec.props.decimals ?? 2;
    if (!m || (m[1] || '').length > places) return NOT_A_NUMBER;
    return '';
  }

  function markNumber(rec) {
    const problem = numberProblem(rec, rec.input.value);
    rec.input.classList.toggle('is-invalid', problem !== '');
    if (problem) {
      rec.input.setAttribute('aria-invalid', 'true');
      rec.input.title = problem;
    } else {
      rec.input.removeAttribute('aria-invalid');
      rec.input.removeAttribute('title');
    }
    return problem === '';
  }

  function formatNumber(rec, text) {
    const dec = rec.props.decimalSep || ',';
    const sep = rec.props.thousandSep;
    const neg = text.startsWith('-');
    let [int, frac] = text.replace('-', '').split(dec);
    int = (int || '').split(sep).join('').replace(/^0+(?=\d)/, '') || '0';
    int = int.replace(/\B(?=(\d{3})+(?!\d))/g, sep);
    return (neg ? '-' : '') + int + (frac !== undefined ? dec + frac : '');
  }

  function buildSelect(rec) {
    rec.el = el('div', 'vl-ctl');
    rec.input = el('select', 'vl-input form-control x-form-text', rec.el);
    rec.value = () => {
      const opt = rec.input.selectedOptions[0];
      if (rec.type === 'combo') return opt ? Number(opt.value) : -1;
      return opt && opt.dataset.key !== undefined ? JSON.parse(opt.dataset.key) : null;
    };
    rec.input.addEventListener('change', () => {
      touch(rec);
      if (has(rec, 'change')) fire(rec, 'change');
    });
    focusEvents(rec);
  }

  function fillSelect(rec) {
    const sel = rec.input;
    sel.textContent = '';
    const empty = el('option', '', sel);
    empty.value = '-1';
    if (rec.type === 'combo') {
      (rec.props.items || []).forEach((text, i) => {
        const o = el('option', '', sel);
        o.value = String(i);
        o.textContent = text;
      });
      sel.value = String(rec.props.itemIndex ?? -1);
    } else {
      const key = JSON.stringify(rec.props.key ?? null);
      (rec.props.items || []).forEach(([k, text]) => {
        const o = el('option', '', sel);
        o.dataset.key = JSON.stringify(k);
        o.textContent = text;
        if (o.dataset.key === key) o.selected = true;
      });
      if (rec.props.key === null || rec.props.key === undefined) empty.selected = true;
    }
  }

  // A control is usable only while it and every container it stands in are enabled.
  function refreshEnabled(rec) {
    const on = enabled(rec);
    if (rec.input) rec.input.disabled = !on || (rec.type === 'check' && !!rec.props.readOnly);
    if (rec.type === 'navigator' || rec.type === 'grid') rec.el.classList.toggle('vl-disabled', !on);
    for (const c of controls.values()) if (c.parent === rec.id) refreshEnabled(c);
  }

  function enabled(rec) {
    for (let r = rec; r; r = controls.get(r.parent)) if (r.props.enabled === false) return false;
    return true;
  }

  function build(spec, parentId, formId) {
    const rec = { id: spec.id, type: spec.type, name: spec.name, parent: parentId, form: formId || spec.id, props: {} };
    controls.set(rec.id, rec);
    const registered = V.controlType(rec.type);
    if (builders[rec.type]) builders[rec.type](rec);
    else if (registered) registered.build(rec, api);
    else builders.panel(rec);
    rec.el.dataset.name = rec.name;
    rec.el.dataset.id = rec.id;
    rec.baseClass = rec.el.className;
    if (rec.type !== 'form') place(rec);
    for (const child of spec.children || []) build(child, rec.id, rec.form);
    setProps(rec, spec.props || {});
    if (rec.input && !enabled(rec)) rec.input.disabled = true;
    return rec;
  }

  function destroy(id) {
    const rec = controls.get(id);
    if (!rec) return;
    for (const [cid, c] of controls) if (c.parent === id) destroy(cid);
    touched.delete(id);
    if (rec.el) rec.el.remove();
    if (rec.backdrop) rec.backdrop.remove();
    controls.delete(id);
  }

  // ---- Properties ----

  function setProps(rec, props) {
    const alignBefore = rec.props.align;
    Object.assign(rec.props, props);
    const p = rec.props;
    const s = rec.el.style;
    if (rec.type !== 'form') {
      if ('align' in props && props.align !== alignBefore) place(rec);
      const align = p.align || 'none';
      const sized = {
        none: ['left', 'top', 'width', 'height'],
        top: ['height'],
        bottom: ['height'],
        left: ['width'],
        right: ['width'],
        client: [],
      }[align] || [];
      for (const k of ['left', 'top', 'width', 'height']) s[k] = sized.includes(k) ? px(p[k]) : '';
      // A container docked at the top or bottom takes its height as the least it has, so that a
      // bar whose controls wrap grows instead of cutting them.
      if ((align === 'top' || align === 'bottom') && rec.dock) {
        s.height = '';
        rec.minHeight = p.height || 0;
      } else {
        rec.minHeight = 0;
      }
      s.minHeight = rec.minHeight ? px(rec.minHeight) : '';
      if (Array.isArray(p.margins)) s.margin = marginText(p.margins);
      inLine(rec);
      if ('height' in props && rec.dock) for (const c of controls.values()) if (c.parent === rec.id) inLine(c);
    }
    if ('color' in props) (rec.body || rec.el).style.backgroundColor = p.color || '';
    if ('font' in props) applyFont(rec.input || rec.el, p.font);
    relayoutSoon();
    // The colour classes go on the button itself; other classes on the control's box.
    if ('cls' in props && rec.type === 'button') rec.input.className = 'vl-btn btn ' + (p.cls || '');
    else if ('cls' in props) rec.el.className = rec.baseClass + ' ' + (p.cls || '');
    if ('cursor' in props) (rec.input || rec.el).style.cursor = p.cursor || '';
    const parent = controls.get(rec.parent);
    rec.el.classList.toggle('vl-abs', rec.type !== 'form' && !!parent && parent.type !== 'pagecontrol' && (p.align || 'none') === 'none');
    rec.el.classList.toggle('vl-hidden', p.visible === false);
    const target = rec.input || rec.el;
    if ('hint' in props && p.hint) target.title = p.hint;
    if ('enabled' in props) refreshEnabled(rec);
    if (rec.input) {
      if ('readOnly' in props) rec.input.disabled = !enabled(rec);
      if ('tabStop' in props) rec.input.tabIndex = p.tabStop === false ? -1 : 0;
      const name = p.label || (rec.type === 'button' && !plain(p.caption) ? p.hint : '');
      if (name) rec.input.setAttribute('aria-label', name);
    }
    const registered = V.controlType(rec.type);
    if (typeSetters[rec.type]) typeSetters[rec.type](rec, props);
    else if (registered) registered.update(rec, props, api);
  }

  const plain = (html) => {
    const d = document.createElement('div');
    d.innerHTML = html || '';
    return d.textContent.trim();
  };

  function applyFont(node, f) {
    if (!f) return;
    // A family the machine lacks (Verdana on Linux) falls back to a sans-serif face, not to serif.
    node.style.fontFamily = f.name ? JSON.stringify(f.name) + ', Tahoma, "DejaVu Sans", sans-serif' : '';
    node.style.fontSize = f.size ? f.size + 'px' : '';
    node.style.fontWeight = f.bold ? 'bold' : '';
    node.style.fontStyle = f.italic ? 'italic' : '';
    node.style.textDecoration = f.underline ? 'underline' : '';
    node.style.color = f.color || '';
    if (f.color) node.dataset.vlColour = f.color;
    else delete node.dataset.vlColour;
    // On the page already, it reads at once; a new form's colours are made readable once shown.
    if (f.color && node.isConnected) node.style.color = readable(f.color, groundOf(node));
  }

  const typeSetters = {
    form: setFormProps,
    panel(rec, props) {
      if ('border' in props) rec.el.classList.toggle('vl-panel-border', !!rec.props.border);
      rec.el.classList.toggle('vl-autoscroll', !!rec.props.autoScroll);
    },
    groupbox(rec) {
      rec.legend.textContent = rec.props.caption || '';
      rec.legend.hidden = !rec.props.caption;
      // A captioned box is a group named by its caption, so that its inputs are found within it.
      if (rec.props.caption) {
        rec.el.setAttribute('role', 'group');
        rec.el.setAttribute('aria-label', rec.props.caption);
      } else {
        rec.el.removeAttribute('role');
        rec.el.removeAttribute('aria-label');
      }
      rec.el.classList.toggle('vl-captioned', !!rec.props.caption);
      rec.el.classList.toggle('vl-frameless', rec.props.border === false);
    },
    label(rec, props) {
      if ('caption' in props || 'html' in props) {
        if (rec.props.html) rec.el.innerHTML = rec.props.caption || '';
        else rec.el.textContent = rec.props.caption || '';
      }
      rec.el.style.textAlign = rec.props.alignment || '';
      rec.el.classList.toggle('vl-clickable', has(rec, 'click'));
    },
    button(rec, props) {
      if ('caption' in props || 'glyph' in props) {
        rec.input.innerHTML = rec.props.caption || '';
        if (rec.props.glyph) {
          const i = document.createElement('i');
          i.className = rec.props.glyph;
          i.setAttribute('aria-hidden', 'true');
          rec.input.prepend(i);
        }
      }
      if (!plain(rec.props.caption) && rec.props.hint) rec.input.setAttribute('aria-label', rec.props.hint);
    },
    edit: setInputProps,
    number: setInputProps,
    date: setInputProps,
    memo: setInputProps,
    check(rec, props) {
      rec.caption.textContent = rec.props.caption || '';
      if ('checked' in props) rec.input.checked = !!rec.props.checked;
      rec.input.disabled = !enabled(rec) || !!rec.props.readOnly;
    },
    combo: (rec) => fillSelect(rec),
    lookup(rec) {
      fillSelect(rec);
      rec.input.disabled = !enabled(rec) || !!rec.props.readOnly;
    },
    pagecontrol: setTabs,
    tabsheet(rec) {
      const pc = controls.get(rec.parent);
      if (pc) setTabs(pc, {});
    },
    image(rec) {
      if (rec.props.url) rec.img.src = V.assetUrl(rec.props.url);
      else rec.img.removeAttribute('src');
      rec.img.hidden = !rec.props.url;
      rec.el.classList.toggle('vl-stretch', !!rec.props.stretch);
      rec.el.classList.toggle('vl-centered', !!rec.props.center);
      rec.img.alt = rec.props.label || '';
    },
    frame(rec, props) {
      if ('url' in props) {
        if (rec.props.url) rec.iframe.src = rec.props.url + (PDF.test(rec.props.url) ? PDF_FITTED : '');
        else rec.iframe.removeAttribute('src');
      }
      if (rec.props.label) rec.iframe.title = rec.props.label;
    },
    navigator: setNavigator,
  };

  // A PDF opens fitted to the frame's width: without the viewer's page thumbnails beside it,
  // which took a third of a tablet's width (Chromium's PDF open parameters).
  const PDF = /\.pdf(\?[^#]*)?$/i;
  const PDF_FITTED = '#navpanes=0&view=FitH';

  function setInputProps(rec, props) {
    const p = rec.props;
    const i = rec.input;
    if ('text' in props && !(document.activeElement === i && touched.has(rec.id) && props.text === rec.value())) {
      i.value = p.text || '';
      if (rec.mask && i.value) window.VialunaMask.apply(rec.mask, i, false);
      if (rec.type === 'number') markNumber(rec);
    }
    if ('placeholder' in props) i.placeholder = p.placeholder || '';
    if ('password' in props) i.type = p.password ? 'password' : 'text';
    if ('maxLength' in props) p.maxLength > 0 ? (i.maxLength = p.maxLength) : i.removeAttribute('maxlength');
    if ('readOnly' in props) i.readOnly = !!p.readOnly;
    if ('alignment' in props) i.style.textAlign = p.alignment || '';
    if ('mask' in props && p.mask) rec.mask = window.VialunaMask.compile(p.mask);
    if ('charCase' in props) i.style.textTransform = p.charCase === 'upper' ? 'uppercase' : '';
  }

  function setTabs(pc) {
    const sheets = [...controls.values()].filter((c) => c.parent === pc.id && c.type === 'tabsheet');
    const activeId = pc.props.activeId || (sheets[0] && sheets[0].id);
    pc.nav.textContent = '';
    let anyTab = false;
    sheets.forEach((sheet, index) => {
      sheet.el.classList.toggle('vl-hidden', sheet.id !== activeId || sheet.props.visible === false);
      if (sheet.props.tabVisible === false || sheet.props.visible === false) return;
      anyTab = true;
      const li = el('li', 'nav-item', pc.nav);
      li.setAttribute('role', 'presentation');
      const a = el('button', 'nav-link btn btn-link' + (sheet.id === activeId ? ' active' : ''), li);
      a.type = 'button';
      a.setAttribute('role', 'tab');
      a.setAttribute('aria-selected', String(sheet.id === activeId));
      a.textContent = sheet.props.caption || '';
      a.disabled = sheet.props.enabled === false;
      a.addEventListener('click', () => fire(pc, 'tab', { index }));
    });
    pc.nav.hidden = !anyTab;
  }

  const NAV = {
    insert: ['fa fa-plus', 'Inserir'],
    edit: ['fa fa-pencil', 'Editar'],
    post: ['fa fa-check', 'Salvar'],
    cancel: ['fa fa-times', 'Cancelar'],
    refresh: ['fa fa-refresh', 'Atualizar'],
  };

  function setNavigator(rec) {
    rec.el.textContent = '';
    for (const b of rec.props.buttons || []) {
      const [icon, title] = NAV[b.name] || ['fa fa-question', b.name];
      const btn = el('button', 'btn btn-light', rec.el);
      btn.type = 'button';
      btn.title = b.title || title;
      btn.setAttribute('aria-label', b.title || title);
      btn.dataset.button = b.name;
      btn.disabled = !b.enabled || rec.props.enabled === false;
      const i = el('i', icon, btn);
      i.setAttribute('aria-hidden', 'true');
      btn.addEventListener('click', () => {
        // The row editor's typing goes with the navigator's post.
        const grid = [...controls.values()].find((c) => c.type === 'grid' && c.editor && c.form === rec.form);
        if (grid) touch(grid);
        fire(rec, 'nav', { button: b.name });
      });
    }
  }

  // ---- Forms ----

  function buildForm(rec) {
    rec.el = el('div', 'vl-ctl vl-form');
    rec.el.setAttribute('role', 'dialog');
    rec.title = el('div', 'vl-form-title', rec.el);
    rec.body = el('div', 'vl-form-body', rec.el);
    rec.dock = makeDock(rec.body);
    rec.el.addEventListener('keydown', (e) => formKey(rec, e));
  }

  function setFormProps(rec) {
    const p = rec.props;
    rec.title.textContent = p.caption || '';
    rec.title.hidden = p.border === false;
    rec.el.setAttribute('aria-label', (p.caption || rec.name).trim());
    rec.el.classList.toggle('vl-center', p.center !== false && !p.maximized && !p.fullPage);
    rec.el.classList.toggle('vl-max', !!p.maximized);
    rec.el.classList.toggle('vl-page', !!p.fullPage);
    // The height drawn is the least the window has (within the viewport): bars that wrap make
    // it taller, up to the viewport, and then its body scrolls.
    const sized = !p.maximized && !p.fullPage;
    rec.el.style.width = sized ? px(p.width) : '';
    rec.el.style.minHeight = sized && p.height ? `min(${p.height}px, 100vh)` : '';
    if (!p.center && !p.maximized && !p.fullPage) {
      rec.el.style.left = px(p.left || 0);
      rec.el.style.top = px(p.top || 0);
    }
  }

  function zOrder() {
    layers.forEach((l, i) => {
      const node = l.form ? l.form.el : l.box;
      const back = l.form ? l.form.backdrop : l.back;
      if (back) back.style.zIndex = String(100 + i * 2);
      node.style.zIndex = String(101 + i * 2);
      node.inert = i !== layers.length - 1;
    });
  }

  function showForm(spec, modal) {
    destroy(spec.id);
    const rec = build(spec, null, null);
    if (modal) {
      rec.backdrop = el('div', 'vl-backdrop', document.body);
    }
    document.body.appendChild(rec.el);
    layers.push({ form: rec });
    zOrder();
    // Keys reach the new form even before a control of it has the focus.
    rec.el.tabIndex = -1;
    rec.el.focus({ preventScroll: true });
  }

  function closeForm(id) {
    const i = layers.findIndex((l) => l.form && l.form.id === id);
    if (i >= 0) layers.splice(i, 1);
    destroy(id);
    zOrder();
    restoreFocus();
  }

  function topLayer() {
    return layers[layers.length - 1];
  }

  function restoreFocus() {
    const top = topLayer();
    if (!top || !top.form) return;
    if (pendingFocus && controls.get(pendingFocus.id) && controls.get(pendingFocus.id).form === top.form.id) {
      doFocus(pendingFocus);
      pendingFocus = null;
      return;
    }
    if (!top.form.el.contains(document.activeElement)) {
      const first = focusables(top.form)[0];
      if (first) first.focus();
    }
  }

  // The inputs a person can reach, in the order the screen made them (the tab order).
  function focusables(formRec) {
    const order = (n) => {
      const c = n.closest('[data-id]');
      return c ? Number(c.dataset.id.slice(1)) : 0;
    };
    return [...formRec.el.querySelectorAll('.vl-ctl input, .vl-ctl select, .vl-ctl textarea, .vl-ctl button')]
      .filter((n) => !n.disabled && n.tabIndex >= 0 && n.offsetParent !== null && !n.closest('.vl-hidden, .vl-grid'))
      .sort((a, b) => order(a) - order(b));
  }

  // Enter moves to the next control where the form asks; the form sees Enter and Escape first.
  function formKey(rec, e) {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    if (topLayer() && topLayer().form !== rec) return;
    if (e.target.closest && e.target.closest('.vl-editor, .vl-grid-editbar')) return;
    const code = e.key === 'Enter' ? 13 : 27;
    const ctl = e.target.closest ? e.target.closest('[data-id]') : null;
    const target = ctl ? controls.get(ctl.dataset.id) : null;
    if (code === 13) {
      if (e.target.tagName === 'TEXTAREA' || e.target.tagName === 'BUTTON' || e.target.tagName === 'A') return;
      if (rec.props.enterNext) {
        e.preventDefault();
        const list = focusables(rec);
        const i = list.indexOf(e.target);
        if (i >= 0 && i + 1 < list.length) list[i + 1].focus();
      }
    }
    if (has(rec, 'keydown')) {
      e.preventDefault();
      fire(rec, 'keydown', { key: code, target: target ? target.id : rec.id });
    } else if (target && has(target, 'keydown')) {
      e.preventDefault();
      fire(target, 'keydown', { key: code });
    }
  }

  // A key pressed with nothing focused goes to the topmost form.
  document.addEventListener('keydown', (e) => {
    const top = topLayer();
    if (top && top.form && (e.target === document.body || e.target === document.documentElement)) formKey(top.form, e);
  });

  function doFocus(op) {
    const rec = controls.get(op.id);
    if (!rec) return;
    const node = rec.input || rec.el.querySelector('input, select, textarea, button');
    if (!node) return;
    node.focus();
    if (op.select && node.select) node.select();
  }

  // ---- Message boxes ----

  const ICONS = {
    info: 'fa fa-info-circle text-info',
    question: 'fa fa-question-circle text-primary',
    warning: 'fa fa-exclamation-triangle text-warning',
    error: 'fa fa-times-circle text-danger',
  };
  const LABELS = { ok: 'OK', yes: 'Sim', no: 'Não' };
  const RESULTS = { ok: 1, yes: 6, no: 7 };

  function message(op) {
    const back = el('div', 'vl-dialog-back', document.body);
    const box = el('div', 'vl-dialog', document.body);
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-modal', 'true');
    if (op.title) {
      const t = el('div', 'vl-dialog-title', box);
      t.textContent = op.title;
      box.setAttribute('aria-label', op.title);
    }
    const body = el('div', 'vl-dialog-body', box);
    const icon = el('i', ICONS[op.icon] || ICONS.info, body);
    icon.setAttribute('aria-hidden', 'true');
    const text = el('div', 'vl-dialog-text', body);
    text.textContent = String(op.text || '').replace(/\r\n?/g, '\n');
    const bar = el('div', 'vl-dialog-buttons', box);
    const layer = { dialog: op.id || 'msg', box, back };
    const previous = document.activeElement;
    const close = (button) => {
      back.remove();
      box.remove();
      const i = layers.indexOf(layer);
      if (i >= 0) layers.splice(i, 1);
      zOrder();
      if (op.id) V.send({ type: 'answer', dialog: op.id, result: RESULTS[button] }, takeValues());
      if (pendingFocus) restoreFocus();
      else if (previous && document.contains(previous)) previous.focus();
      else restoreFocus();
    };
    const buttons = op.buttons && op.buttons.length ? op.buttons : ['ok'];
    let first = null;
    for (const b of buttons) {
      const btn = el('button', 'btn ' + (b === 'no' ? 'btn-secondary' : 'btn-primary'), bar);
      btn.type = 'button';
      btn.textContent = LABELS[b] || b;
      btn.addEventListener('click', () => close(b));
      first = first || btn;
    }
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close(buttons.includes('no') ? 'no' : buttons[0]);
      }
    });
    layers.push(layer);
    zOrder();
    first.focus();
  }

  // ---- Upload dialog ----

  // A file size as the server words it: "5 MiB", "1,5 MiB", "300 KiB".
  function sizeText(bytes) {
    if (bytes < 1048576) return Math.ceil(bytes / 1024) + ' KiB';
    const tenths = Math.round((bytes * 10) / 1048576);
    return Math.floor(tenths / 10) + (tenths % 10 ? ',' + (tenths % 10) : '') + ' MiB';
  }

  // The dialog's texts, in the order the control keeps them: uploading, please wait, cancel,
  // processing, upload error, upload, please select a file, browse.
  const UPLOAD_TEXTS = ['Enviando...', 'Aguarde', 'Cancelar', 'Processando...', 'Erro no envio', 'Enviar',
    'Selecione um arquivo', 'Escolher arquivo'];

  function uploadDialog(op) {
    const rec = controls.get(op.id);
    if (!rec) return;
    const given = rec.props.messages || [];
    const t = UPLOAD_TEXTS.map((text, i) => given[i] || text);
    const back = el('div', 'vl-dialog-back', document.body);
    const box = el('div', 'vl-dialog', document.body);
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    const title = el('div', 'vl-dialog-title', box);
    title.textContent = rec.props.title || 'Enviar arquivo';
    box.setAttribute('aria-label', title.textContent);
    const body = el('div', 'vl-dialog-body', box);
    body.style.flexDirection = 'column';
    // The browser's own file button speaks the browser's language: the dialog draws its own.
    const chooser = el('div', 'vl-upload-file', body);
    const input = el('input', '', chooser);
    input.type = 'file';
    input.id = 'vl-upload-' + rec.id;
    input.tabIndex = -1;
    const browse = el('button', 'btn btn-outline-secondary', chooser);
    browse.type = 'button';
    browse.textContent = t[7];
    const chosen = el('span', 'vl-upload-name', chooser);
    chosen.textContent = 'Nenhum arquivo escolhido';
    input.setAttribute('aria-label', t[7]);
    browse.addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      chosen.textContent = file ? file.name : 'Nenhum arquivo escolhido';
      status.textContent = '';
    });
    const status = el('div', 'vl-upload-status', body);
    status.setAttribute('role', 'status');
    const bar = el('div', 'vl-dialog-buttons', box);
    const send = el('button', 'btn btn-primary', bar);
    send.type = 'button';
    send.textContent = t[5];
    const cancel = el('button', 'btn btn-secondary', bar);
    cancel.type = 'button';
    cancel.textContent = t[2];
    const layer = { dialog: 'upload', box, back };
    const close = () => {
      back.remove();
      box.remove();
      layers.splice(layers.indexOf(layer), 1);
      zOrder();
      restoreFocus();
    };
    cancel.addEventListener('click', close);
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || send.disabled) return;
      e.preventDefault();
      e.stopPropagation();
      close();
    });
    send.addEventListener('click', () => {
      const file = input.files && input.files[0];
      if (!file) {
        status.textContent = t[6];
        return;
      }
      // The control's own limit, when it has one below the server's.
      const limit = rec.props.maxSize > 0 && (!V.uploadLimit || rec.props.maxSize < V.uploadLimit) ? rec.props.maxSize : V.uploadLimit || 0;
      const tooBig = t[4] + ': o arquivo é grande demais (máximo de ' + sizeText(limit) + ').';
      if (limit && file.size > limit) {
        status.textContent = tooBig;
        return;
      }
      status.textContent = t[0] + ' ' + t[1];
      send.disabled = true;
      V.upload(rec.id, file, (response) => {
        if (response.ok) {
          close();
          return false;
        }
        send.disabled = false;
        status.textContent = response.status === 413 ? tooBig : t[4] + ': o envio falhou.';
        return true;
      });
    });
    layers.push(layer);
    zOrder();
    browse.focus();
  }

  // ---- Loading mask: a request that runs long covers the page ----

  let maskTimer = null;
  let mask = null;
  let maskText = null; // the message of the action under way, until the page is idle again
  function showMask(text) {
    mask = mask || el('div', 'vl-mask', document.body);
    mask.textContent = '';
    const inner = el('div', '', mask);
    inner.setAttribute('role', 'status');
    inner.textContent = text;
    mask.hidden = false;
  }
  window.addEventListener('vialuna:mask', (e) => {
    maskText = String(e.detail || '');
    showMask(maskText);
  });
  window.addEventListener('vialuna:busy', () => {
    clearTimeout(maskTimer);
    maskTimer = setTimeout(() => showMask(maskText || 'Aguarde...'), 400);
  });
  const dropMask = () => {
    clearTimeout(maskTimer);
    maskText = null;
    if (mask) mask.hidden = true;
  };
  window.addEventListener('vialuna:idle', dropMask);
  // The server does not answer: the notice at the top says so, and no mask waits for it.
  window.addEventListener('vialuna:lost', () => {
    dropMask();
    for (const m of document.querySelectorAll('.vl-grid-mask')) m.hidden = true;
  });

  // ---- Operations of the replies ----

  V.registerOp('form', (op) => showForm(op.form, op.modal));
  V.registerOp('close', (op) => closeForm(op.id));
  V.registerOp('set', (op) => {
    const rec = controls.get(op.id);
    if (rec) setProps(rec, op.props || {});
  });
  V.registerOp('add', (op) => {
    const parent = controls.get(op.parent);
    if (parent) build(op.control, parent.id, parent.form);
  });
  V.registerOp('remove', (op) => destroy(op.id));
  V.registerOp('message', message);
  V.registerOp('alert', (op) => message({ text: op.text, icon: 'error', buttons: ['ok'] }));
  V.registerOp('focus', (op) => {
    const rec = controls.get(op.id);
    const top = topLayer();
    if (rec && top && top.form && top.form.id === rec.form) doFocus(op);
    else pendingFocus = op;
  });
  V.registerOp('select', (op) => {
    const top = topLayer();
    const rec = controls.get(op.id);
    if (rec && top && top.form && top.form.id === rec.form) doFocus({ id: op.id, select: true });
    else pendingFocus = { id: op.id, select: true };
  });
  V.registerOp('upload', uploadDialog);

  const api = { controls, el, fire, touch, has, enabled, takeValues, readable };
  window.VialunaForms = Object.freeze({ controls, layers });
})();
