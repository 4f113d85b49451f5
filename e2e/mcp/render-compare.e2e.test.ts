// The renderer child's capture of a slide page against Chromium's screenshot of the same page:
// the off-screen WebKitGTK view shows the slide as a browser does.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { expect, it } from 'vitest';
import { launch } from '../../packages/runtime/test/browser-harness';
import { decodePng } from '../support/png';

const BUILD = resolve(process.env.PELMAR_BUILD ?? 'build');
const ARTIFACTS = resolve('e2e', 'artifacts');

const course = {
  canvas: { layout: 'fixed', width: 960, height: 540 },
  slides: [
    {
      id: 's1',
      kind: 'content',
      layout: 'fixed',
      title: 'Shapes',
      objects: [
        {
          id: 'a',
          type: 'shape',
          bounds: { x: 0, y: 0, width: 480, height: 270 },
          shape: { fill: { type: 'solid', color: '#d03030' } },
        },
        {
          id: 'b',
          type: 'shape',
          bounds: { x: 480, y: 270, width: 480, height: 270 },
          shape: { fill: { type: 'solid', color: '#3050d0' } },
        },
        {
          id: 'c',
          type: 'shape',
          bounds: { x: 380, y: 170, width: 200, height: 200 },
          shape: { fill: { type: 'solid', color: '#30a050' } },
        },
      ],
    },
  ],
};

function page(): string {
  const script = readFileSync(join(BUILD, 'mcp-render', 'render.js'), 'utf8');
  const hash = createHash('sha256').update(script).digest('base64');
  const data = JSON.stringify({ mode: 'render', document: course, slideId: 's1', assets: {} }).replaceAll(
    '<',
    '\\u003c',
  );
  const csp = `default-src 'none'; script-src 'sha256-${hash}'; style-src 'unsafe-inline'; img-src data:; font-src data:; media-src data:`;
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${csp}"><title>render</title><style>html,body{margin:0;overflow:hidden;background:#fff}#stage{width:960px;height:540px}</style></head><body><main id="stage"></main><script id="pelmar-course" type="application/json">${data}</script><script>${script}</script></body></html>`;
}

it('captures the slide as Chromium shows it', async () => {
  const html = page();
  const work = mkdtempSync(join(tmpdir(), 'pelmar-render-compare-'));
  const made = spawnSync(join(BUILD, 'pelmar-mcp-render'), ['960', '540', '1'], {
    input: html,
    env: { ...process.env, XDG_CACHE_HOME: work, NO_AT_BRIDGE: '1' },
    maxBuffer: 64 * 2 ** 20,
  });
  rmSync(work, { recursive: true, force: true });
  expect(made.status, String(made.stderr)).toBe(0);
  const browser = await launch();
  try {
    const tab = await browser.newPage({ viewport: { width: 960, height: 540 } });
    await tab.setContent(html);
    await tab.waitForFunction(() => document.title === 'pelmar-render:ready');
    const shot = await tab.screenshot();
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, 'render-compare-webkit.png'), made.stdout);
    writeFileSync(join(ARTIFACTS, 'render-compare-chromium.png'), shot);
    const ours = decodePng(made.stdout);
    const theirs = decodePng(shot);
    expect([ours.width, ours.height]).toEqual([theirs.width, theirs.height]);
    // A grid of points away from the shapes' edges: each within a small colour distance.
    let far = 0;
    let points = 0;
    for (let y = 13; y < 540; y += 27)
      for (let x = 12; x < 960; x += 24) {
        const d = ours.at(x, y).reduce((sum, v, i) => sum + Math.abs(v - theirs.at(x, y)[i]!), 0);
        points++;
        if (d > 30) far++;
      }
    expect(far / points).toBeLessThan(0.02);
    expect(ours.at(100, 100)[0]).toBeGreaterThan(180); // the red corner is there at all
  } finally {
    await browser.close();
  }
});
