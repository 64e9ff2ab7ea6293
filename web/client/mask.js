// Input masks in the "999\.999\.999\-99;1;_" notation: 9 an optional digit, 0 a required digit,
// L a letter, A a letter or digit, \ makes the next character fixed; the fixed characters are
// kept with the value. Typing only the digits fills in the fixed characters, also after the ones
// already filled in; a date typed with slashes of its own ("1/2/1990") is left as typed.
'use strict';

(() => {
  function compile(mask) {
    let pattern = String(mask).split(';')[0];
    if (pattern.startsWith('!')) pattern = pattern.slice(1);
    const slots = [];
    for (let i = 0; i < pattern.length; i++) {
      const c = pattern[i];
      if (c === '\\' && i + 1 < pattern.length) slots.push({ fixed: pattern[++i] });
      else if (c === '9' || c === '0') slots.push({ test: /[0-9]/ });
      else if (c === 'L' || c === 'l') slots.push({ test: /\p{L}/u });
      else if (c === 'A' || c === 'a') slots.push({ test: /[\p{L}0-9]/u });
      else slots.push({ fixed: c });
    }
    const isDate = slots.filter((s) => s.fixed === '/').length === 2;
    return { slots, isDate };
  }

  // Whether a date's text has slashes of the person's own ("1/2/1990"), not the mask's.
  function ownSlashes(m, text) {
    return [...text].some((c, i) => c === '/' && (i >= m.slots.length || m.slots[i].fixed !== '/'));
  }

  function format(m, text) {
    if (m.isDate && ownSlashes(m, text)) return text;
    const chars = [...text].filter((c) => m.slots.some((s) => s.test && s.test.test(c)));
    let out = '';
    let k = 0;
    for (const s of m.slots) {
      // A fixed character typed last stays ("123." while typing, or after a backspace).
      if (k >= chars.length && !(s.fixed !== undefined && text === out + s.fixed)) break;
      if (s.fixed !== undefined) {
        out += s.fixed;
        continue;
      }
      while (k < chars.length && !s.test.test(chars[k])) k++;
      if (k >= chars.length) break;
      out += chars[k++];
    }
    return out;
  }

  function apply(m, input) {
    const before = input.value;
    const after = format(m, before);
    if (after === before) return;
    const atEnd = input.selectionStart === before.length;
    input.value = after;
    if (atEnd) input.setSelectionRange(after.length, after.length);
  }

  window.VialunaMask = Object.freeze({ compile, format, apply, value: (m, text) => text });
})();
