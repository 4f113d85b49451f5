// The indexable selector forms in Debian's Chromium: same elements and same specificity as the plain forms.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { anyOf, playerStylesheet, whereEach } from '../src/chrome/stylesheet';
import { chromiumAvailable, launch } from './browser-harness';

const FIXTURE = `
  <div class="dm-player" data-style="pill"><div class="dm-stage">
    <button></button><button disabled class="dm-play"></button><span role="button" tabindex="-1"></span>
    <input type="radio"><input type="checkbox" aria-disabled="true"><div data-row><input type="checkbox" checked></div>
    <div data-tf><label>x</label></div>
    <div class="dm-bar"><button class="dm-tab"></button><button disabled></button><select><option>a</option></select></div>
    <a class="dm-menu" href="#x" tabindex="0"></a><div class="dm-tab" tabindex="2" aria-disabled="true"></div>
  </div></div>
  <button></button><div class="dm-tab" tabindex="2"></div>`;

// Each element's value of --probe under two rules, in both orders: a rule of equal specificity wins only
// when it comes last, so both orders together tell matching and specificity apart.
async function probe(page: Page, first: string, second: string): Promise<string[]> {
  return page.evaluate(
    ([a, b, html]) => {
      document.head.querySelector('style')?.remove();
      const style = document.createElement('style');
      style.textContent = `${a}{--probe:first}${b}{--probe:second}`;
      document.head.append(style);
      document.body.innerHTML = html;
      return [...document.body.querySelectorAll('*')].map(
        (el) => getComputedStyle(el).getPropertyValue('--probe').trim() || '-',
      );
    },
    [first, second, FIXTURE] as const,
  );
}

let browser: Browser;
let page: Page;

describe.skipIf(!chromiumAvailable)('indexable player selectors in Chromium', () => {
  beforeAll(async () => {
    browser = await launch();
    page = await browser.newPage();
  });
  afterAll(async () => {
    await browser?.close();
  });

  it.each([
    ['.dm-stage ', 'button, [role="button"], input[type="radio"]', ''],
    [
      '.dm-player ',
      '.dm-bar button, .dm-tab, [tabindex]:not([tabindex^="-"])',
      ':is(:disabled, [aria-disabled="true"])',
    ],
    ['.dm-player[data-style="pill"] ', '.dm-bar button:not(.dm-play), .dm-bar select, .dm-menu', ''],
    ['.dm-player :is(.dm-bar, .dm-stage) ', 'button, select', ''],
    ['', '[data-row]:has(input:checked), [data-tf] label, a[href]', ''],
    ['', '.dm-stage [data-row] > input:checked, .dm-bar  >  select, [data-row]:has(> input) ~ div label', ''],
    ['', '.dm-player .dm-stage > button + button, .dm-stage > .dm-bar ~ a.dm-menu, div [aria-disabled="true"]', ''],
  ])('%s:is(%s)%s', async (prefix, list, suffix) => {
    const plain = `${prefix}:is(${list})${suffix}`;
    const rewritten = anyOf(prefix, list, suffix);
    const matched = await probe(page, '.none', plain);
    expect(matched.filter((v) => v === 'second').length).toBeGreaterThan(1);
    expect(await probe(page, plain, rewritten)).toEqual(matched);
    expect(await probe(page, rewritten, plain)).toEqual(matched);

    const where = `:where(${list})${suffix}`;
    const whereMatched = await probe(page, '.none', where);
    expect(await probe(page, where, whereEach(list, suffix))).toEqual(whereMatched);
    expect(await probe(page, whereEach(list, suffix), where)).toEqual(whereMatched);
  });

  it('draws the numbers of ordered items and the chevrons of widget headers', async () => {
    await page.setContent(`<style>${playerStylesheet()}</style>
      <div class="dm-question"><ol><li data-ccf-sequence-item>a</li></ol></div>
      <ul data-ccf-matching-sources><li>b</li></ul>
      <div data-ccf-widget><button class="dm-widget-header" aria-expanded="true">c</button>
        <details class="dm-widget-accordion-item"><summary>d</summary></details></div>`);
    const drawn = await page.evaluate(() =>
      [
        ['[data-ccf-sequence-item]', '::before'],
        ['[data-ccf-matching-sources] > li', '::before'],
        ['.dm-widget-header', '::after'],
        ['summary', '::after'],
      ].map(([sel, pseudo]) => {
        const cs = getComputedStyle(document.querySelector(sel!)!, pseudo);
        return [cs.content, cs.transform !== 'none'];
      }),
    );
    expect(drawn).toEqual([
      ['counter(dm-item) "."', false],
      ['counter(dm-item) "."', false],
      ['""', true],
      ['""', true],
    ]);
  });
});
