// Course font faces and licences read from the installed @fontsource packages.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { FontSource } from '../fonts/bundle';

const require = createRequire(import.meta.url);

function packageDir(slug: string): string | null {
  try {
    return dirname(require.resolve(`@fontsource/${slug}/package.json`));
  } catch {
    return null;
  }
}

/** The slug is the file name's part before the subset: "zilla-slab-latin-400-normal.woff2" gives "zilla-slab". */
function slugOfFace(fileName: string): string | null {
  const m = /^(.+?)-latin(?:-ext)?-\d{3}-(?:normal|italic)\.woff2$/.exec(fileName);
  return m ? m[1]! : null;
}

export const nodeFontSource: FontSource = {
  face(fileName) {
    const slug = slugOfFace(fileName);
    const dir = slug ? packageDir(slug) : null;
    const file = dir ? join(dir, 'files', fileName) : null;
    if (!file || !existsSync(file)) return null;
    return `data:font/woff2;base64,${readFileSync(file).toString('base64')}`;
  },
  licence(fileName) {
    const m = /^OFL-(.+)\.txt$/.exec(fileName);
    const dir = m ? packageDir(m[1]!) : null;
    const file = dir ? join(dir, 'LICENSE') : null;
    return file && existsSync(file) ? readFileSync(file, 'utf8') : null;
  },
};
