// Hostile pictures drawn inline in Chromium: the original reaches the network, the cleaned one does not.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sanitizeSvg } from '../src/assets/svg';

let server: Server;
let browser: Browser;
let base: string;
const requested: string[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    requested.push(req.url ?? '');
    if (req.url === '/')
      res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><body><div id="host"></div></body>');
    else res.writeHead(404).end();
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}, 90_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

/**
 * Draws the picture inline and gives back the paths with `mark` it asked the server for, waiting
 * until one arrives or `waitMs` has passed; returns the time that took.
 */
async function fetchesOf(svg: string, mark: string, waitMs: number): Promise<{ paths: string[]; ms: number }> {
  const page = await browser.newPage();
  try {
    await page.goto(`${base}/`);
    requested.length = 0;
    const start = Date.now();
    await page.evaluate((text) => {
      document.getElementById('host')!.innerHTML = text;
    }, svg);
    const hits = () => requested.filter((path) => path.includes(mark));
    while (hits().length === 0 && Date.now() - start < waitMs) await new Promise((r) => setTimeout(r, 50));
    return { paths: hits(), ms: Date.now() - start };
  } finally {
    await page.close();
  }
}

const SVG = 'xmlns="http://www.w3.org/2000/svg" width="20" height="20"';
const cases: [string, (b: string) => string][] = [
  [
    'escaped @import',
    (b) => `<svg ${SVG}><style>@\\69mport "${b}/leak-import.css";</style><rect width="10" height="10"/></svg>`,
  ],
  [
    'escaped url in a rule',
    (b) => `<svg ${SVG}><style>svg{background:u\\72l(${b}/leak-rule.png)}</style><rect width="10" height="10"/></svg>`,
  ],
  [
    'escaped url in a style attribute',
    (b) => `<svg ${SVG} style="background:u\\72l(${b}/leak-attr.png)"><rect width="10" height="10"/></svg>`,
  ],
  [
    'image-set',
    (b) =>
      `<svg ${SVG}><style>svg{background:image-set("${b}/leak-set.png" 1x)}</style><rect width="10" height="10"/></svg>`,
  ],
  [
    'a character reference in @import',
    (b) => `<svg ${SVG}><style>@&#x69;mport "${b}/leak-ref.css";</style><rect width="10" height="10"/></svg>`,
  ],
  [
    'escaped url in CDATA',
    (b) =>
      `<svg ${SVG}><style><![CDATA[svg{background:u\\72l(${b}/leak-cdata.png)}]]></style><rect width="10" height="10"/></svg>`,
  ],
  [
    'a font source',
    (b) =>
      `<svg ${SVG}><style>@font-face{font-family:leakfont;src:u\\72l("${b}/leak-font.woff")} text{font-family:leakfont}</style><text y="10">hi</text></svg>`,
  ],
];

describe('hostile SVG drawn inline in Chromium', () => {
  it.each(cases)(
    '%s: the original fetches, the cleaned picture does not',
    async (_name, make) => {
      const original = make(base);
      const mark = /\/(leak-[a-z]+)\./.exec(original)![1]!;
      const leak = await fetchesOf(original, mark, 20_000);
      expect(leak.paths).not.toEqual([]);
      const cleaned = sanitizeSvg(new TextEncoder().encode(original));
      expect(cleaned.sanitized).toBe(true);
      // The cleaned picture gets well over the time the original needed to reach the server.
      expect(
        (await fetchesOf(new TextDecoder().decode(cleaned.bytes), mark, Math.max(1500, 3 * leak.ms))).paths,
      ).toEqual([]);
    },
    90_000,
  );
});
