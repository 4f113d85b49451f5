// Built xAPI and cmi5 packages played in Chromium, launched with their
// parameters against the LRS-like test server: statements, the resume state,
// the cmi5 token and launch data, every statement validated.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { checkLmsPackage } from '../src/check/lms-check';
import { chromiumAvailable, launchChromium } from './helpers/lms-host';
import { LrsServer } from './helpers/lrs-server';
import { ACTIVITY_ID, buildPackage, course, entriesOf } from './helpers/packages';

const ACTOR = { objectType: 'Agent', name: 'Ada Learner', mbox: 'mailto:ada@example.org' };
const verbs = (statements: any[]) => statements.map((s) => s.verb.id.split('/').pop());

/** The fixture with a finish button that completes the course as passed. */
function finishCourse(): any {
  const doc = course();
  doc.tracking.completion = { criterion: 'slidesViewed', slidesViewedPercent: 50 };
  doc.slides[1].objects.push({
    id: 'finish',
    type: 'button',
    name: 'Finish',
    bounds: { x: 40, y: 400, width: 200, height: 60 },
    text: { plain: 'Finish' },
  });
  doc.slides[1].triggers = [
    {
      id: 'finish-click',
      event: { type: 'click', objectId: 'finish' },
      actions: [{ type: 'completeCourse', status: 'passed' }],
    },
  ];
  return doc;
}

describe.skipIf(!chromiumAvailable)('xAPI and cmi5 packages reporting to an LRS', () => {
  const lrs = new LrsServer();
  let browser: Browser;

  beforeAll(async () => {
    await lrs.start();
    for (const standard of ['xapi', 'cmi5'] as const) {
      const zip = await buildPackage(standard, finishCourse());
      expect(checkLmsPackage(zip, { standard })).toEqual({ ok: true, problems: [] });
      for (const [name, bytes] of entriesOf(zip)) lrs.files.set(`/${standard}/${name}`, bytes);
    }
    browser = await launchChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await lrs.stop();
  });

  beforeEach(() => lrs.reset());

  const until = async (check: () => boolean, what: string) => {
    for (let i = 0; i < 200 && !check(); i++) await new Promise((ok) => setTimeout(ok, 25));
    if (!check()) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(verbs(lrs.statements))}`);
  };

  async function open(path: string): Promise<{ page: Page; errors: string[] }> {
    const page = await browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${lrs.url}${path}`);
    await page.waitForSelector('#course .dm-stage');
    return { page, errors };
  }

  const slide = (page: Page) =>
    page.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide'));
  const next = (page: Page) =>
    page.evaluate(() =>
      document
        .querySelector('.dm-stage')!
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true })),
    );

  /** Plays to the lesson and presses Finish, then leaves the page, which ends the session. */
  async function playAndLeave(page: Page) {
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    await page.click('[data-ccf-object="finish"]');
    await until(() => verbs(lrs.statements).includes('passed'), 'passed');
    await page.goto('about:blank');
    await until(() => verbs(lrs.statements).includes('terminated'), 'terminated');
  }

  it('xAPI: a session is reported in order through a 503, and a relaunch resumes from the stored state', async () => {
    const query = new URLSearchParams({
      endpoint: `${lrs.url}/lrs/`,
      auth: lrs.xapiAuth,
      actor: JSON.stringify(ACTOR),
      registration: '0b6f1c3e-2d4a-4f5b-9c8d-7e6f5a4b3c2d',
    });
    // The statement after "initialized" meets a 503 and stays first until the next one is queued.
    lrs.scriptedStatements = [200, 503];
    const { page, errors } = await open(`/xapi/index.html?${query}`);
    expect(await slide(page)).toBe('welcome');
    await playAndLeave(page);
    expect(errors).toEqual([]);
    expect(lrs.problems).toEqual([]);
    expect(verbs(lrs.statements)).toEqual(['initialized', 'completed', 'passed', 'terminated']);
    expect(
      lrs.statements.every((s) => s.object.id === ACTIVITY_ID && s.context.registration === query.get('registration')),
    ).toBe(true);
    expect(lrs.received.filter((r) => r.path === '/lrs/statements').map((r) => r.status)).toContain(503);
    await page.close();

    lrs.reset();
    const again = await open(`/xapi/index.html?${query}`);
    await again.page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(lrs.received.find((r) => r.method === 'GET')?.status).toBe(200);
    await again.page.goto('about:blank');
    await until(() => verbs(lrs.statements).includes('terminated'), 'terminated');
    expect(lrs.problems).toEqual([]);
    await again.page.close();
  });

  it('cmi5: one token, the launch data kept in every statement, categories, and a relaunch that resumes', async () => {
    const registration = '1c7f2d4e-3e5b-4a6c-8d9e-0f1a2b3c4d5e';
    const query = lrs.cmi5Launch({ activityId: `${ACTIVITY_ID}/au/1`, actor: ACTOR, registration });
    const { page, errors } = await open(`/cmi5/index.html?${query}`);
    await playAndLeave(page);
    expect(errors).toEqual([]);
    expect(lrs.problems).toEqual([]);
    expect(lrs.cmi5Problems(registration)).toEqual([]);
    expect(verbs(lrs.statements)).toEqual(['initialized', 'completed', 'passed', 'terminated']);
    await page.close();

    // A new launch of the same registration gets a new token; the state survives.
    const relaunch = lrs.cmi5Launch({ activityId: `${ACTIVITY_ID}/au/1`, actor: ACTOR, registration });
    lrs.reset();
    const again = await open(`/cmi5/index.html?${relaunch}`);
    await again.page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    await again.page.goto('about:blank');
    await until(() => verbs(lrs.statements).includes('terminated'), 'terminated');
    expect(lrs.cmi5Problems(registration)).toEqual([]);
    expect(lrs.problems).toEqual([]);
    await again.page.close();
  });

  it('cmi5 in Browse mode sends only initialized and terminated', async () => {
    const registration = '2d8a3e5f-4f6c-4b7d-9e0f-1a2b3c4d5e6f';
    const query = lrs.cmi5Launch({
      activityId: `${ACTIVITY_ID}/au/1`,
      actor: ACTOR,
      registration,
      launchMode: 'Browse',
    });
    const { page } = await open(`/cmi5/index.html?${query}`);
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    await page.click('[data-ccf-object="finish"]');
    await page.goto('about:blank');
    await until(() => verbs(lrs.statements).includes('terminated'), 'terminated');
    expect(verbs(lrs.statements)).toEqual(['initialized', 'terminated']);
    expect(lrs.cmi5Problems(registration)).toEqual([]);
    expect(lrs.problems).toEqual([]);
    await page.close();
  });

  it('cmi5 with a fetch address on another origin does not start a session', async () => {
    const registration = '3e9b4f6a-5a7d-4c8e-8f1a-2b3c4d5e6f7a';
    const query = new URLSearchParams(
      lrs.cmi5Launch({ activityId: `${ACTIVITY_ID}/au/1`, actor: ACTOR, registration }),
    );
    query.set('fetch', 'http://localhost:9/fetch');
    const page = await browser.newPage();
    const warnings: string[] = [];
    page.on('console', (m) => warnings.push(m.text()));
    await page.goto(`${lrs.url}/cmi5/index.html?${query}`);
    await page.waitForSelector('[data-ccf-tracking-notice]');
    expect(warnings.some((w) => w.includes('API_NOT_FOUND'))).toBe(true);
    expect(lrs.received).toEqual([]);
    await page.close();
  });
});
