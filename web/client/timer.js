// The timer control: while it is enabled and its form is the topmost one, the page sends its
// "timer" event every `interval` ms as an ordinary event request. A tick is skipped while a
// request is under way or queued, and while the page is hidden.
'use strict';

(() => {
  const V = window.Vialuna;

  function tick(rec, api) {
    if (api.controls.get(rec.id) !== rec) {
      clearInterval(rec.timer);
      return;
    }
    if (!api.has(rec, 'timer') || !api.enabled(rec) || document.hidden || V.queueLength() > 0) return;
    const layers = window.VialunaForms ? window.VialunaForms.layers : [];
    const top = layers[layers.length - 1];
    if (!top || !top.form || top.form.id !== rec.form) return;
    api.fire(rec, 'timer');
  }

  V.registerControl('timer', {
    build(rec, api) {
      rec.el = api.el('div', 'vl-ctl');
      rec.el.style.display = 'none';
      rec.el.setAttribute('aria-hidden', 'true');
    },
    update(rec, props, api) {
      if (!('interval' in props) && rec.timer) return;
      clearInterval(rec.timer);
      rec.timer = setInterval(() => tick(rec, api), Math.max(200, Number(rec.props.interval) || 1000));
    },
  });
})();
