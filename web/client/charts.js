// The chart control on every page, kept small: the drawing (chart_control.js) and Chart.js
// (~200 KB) are loaded from the versioned address only when a screen shows its first chart, so
// the login page never fetches them. Until they arrive the control is an empty box.
'use strict';

(() => {
  const V = window.Vialuna;
  const SCRIPTS = ['/files/js/chart.umd.min.js', '/files/js/chart_control.js'];
  let loading = null;

  function script(url) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = V.assetUrl(url);
      s.async = false;  // in the list's order: the library first
      s.addEventListener('load', resolve);
      s.addEventListener('error', reject);
      document.head.appendChild(s);
    });
  }

  function drawing() {
    if (!loading) {
      loading = Promise.all(SCRIPTS.map(script)).then(() => window.VialunaChart);
      loading.catch(() => {
        loading = null;
      });
    }
    return loading;
  }

  V.registerControl('chart', {
    build(rec, api) {
      rec.el = api.el('div', 'vl-ctl vl-chart');
      drawing()
        .then((impl) => {
          if (api.controls.get(rec.id) !== rec) return;
          rec.impl = impl;
          impl.build(rec, api);
          impl.update(rec, rec.props, api);
        })
        .catch(() => {
          rec.el.textContent = 'Não foi possível carregar o gráfico.';
        });
    },
    update(rec, props, api) {
      if (rec.impl) rec.impl.update(rec, props, api);
    },
  });
})();
