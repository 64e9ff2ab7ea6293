#!/usr/bin/python3
"""Font Awesome cut to the icons the program names: a style sheet with only their rules and
WOFF2/WOFF fonts with only their glyphs.

usage: subset_icons.py FONT_AWESOME_DIR ICONS_LIST OUT_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

ICON_RULE = re.compile(r'((?:\.fa-[a-z0-9-]+:before,?\s*)+)\{\s*content:\s*"\\(f[0-9a-f]+)";\s*\}')


def main():
    fa, icons_list, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    wanted = []
    for line in icons_list.read_text().splitlines():
        line = line.split('#', 1)[0].strip()
        if line:
            wanted.append(line)
    css = (fa / 'css/font-awesome.css').read_text()
    codes = {}
    for m in ICON_RULE.finditer(css):
        for name in re.findall(r'\.(fa-[a-z0-9-]+):before', m.group(1)):
            codes[name] = m.group(2)
    missing = [n for n in wanted if n not in codes]
    if missing:
        sys.exit('Font Awesome 4.7.0 has no icon ' + ', '.join(missing))

    # Every rule that is not an icon (sizes, spin, stacking...) stays; the font face is rewritten.
    rest = ICON_RULE.sub('', css)
    rest = re.sub(r'/\*.*?\*/', '', rest, flags=re.S)
    rest = re.sub(r'@font-face\s*\{.*?\}', '', rest, flags=re.S)
    rest = re.sub(r'\s+', ' ', rest)
    rest = re.sub(r'\s*([{};:,>])\s*', r'\1', rest).replace(';}', '}').strip()
    face = ("@font-face{font-family:'FontAwesome';"
            "src:url('../fonts/fontawesome-webfont.woff2?v=4.7.0') format('woff2'),"
            "url('../fonts/fontawesome-webfont.woff?v=4.7.0') format('woff');"
            "font-weight:normal;font-style:normal}")
    rules = []
    by_code = {}
    for name in wanted:
        by_code.setdefault(codes[name], []).append(name)
    for code, names in sorted(by_code.items()):
        rules.append(','.join('.%s:before' % n for n in names) + '{content:"\\%s"}' % code)
    (out / 'css').mkdir(parents=True, exist_ok=True)
    (out / 'fonts').mkdir(parents=True, exist_ok=True)
    head = ('/*! Font Awesome 4.7.0 by @davegandy - http://fontawesome.io - @fontawesome\n'
            ' * License - http://fontawesome.io/license (Font: SIL OFL 1.1, CSS: MIT License)\n'
            ' * Cut to the icons the program uses. */\n')
    (out / 'css/font-awesome.min.css').write_text(head + face + rest + ''.join(rules) + '\n')

    unicodes = ','.join(sorted(by_code))
    for flavor in ('woff2', 'woff'):
        subprocess.run([sys.executable, '-m', 'fontTools.subset', str(fa / 'fonts/fontawesome-webfont.ttf'),
                        '--unicodes=' + unicodes, '--flavor=' + flavor, '--no-hinting',
                        '--output-file=' + str(out / ('fonts/fontawesome-webfont.' + flavor))], check=True)


main()
