// Built packages in Chromium under an LMS whose API answers every call with a
// synchronous request to its server, as most LMSs do. Chromium refuses such
// requests while a page is being closed, so what the LMS holds after a close
// is what the course sent before it.
import { unzipSync } from 'fflate';
import { createServer, type Server } from 'node:http';
import type { Browser, Frame, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildAdapterScript, buildClassicRuntime } from '../src/node/build-scripts';
import { buildLmsPackage } from '../src/package/builder';
import fixture from './fixtures/quiz-course.json';
import { chromiumAvailable, launchChromium, type Edition } from './helpers/lms-host';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>';
const E = {
  scorm12: {
    global: 'API',
    names: {
      Initialize: 'LMSInitialize',
      Terminate: 'LMSFinish',
      GetValue: 'LMSGetValue',
      SetValue: 'LMSSetValue',
      Commit: 'LMSCommit',
      GetLastError: 'LMSGetLastError',
      GetErrorString: 'LMSGetErrorString',
      GetDiagnostic: 'LMSGetDiagnostic',
    },
    exit: 'cmi.core.exit',
    time: 'cmi.core.session_time',
    entry: 'cmi.core.entry',
    time_re: /^\d{4}:\d{2}:\d{2}\.\d{2}$/,
    normal: '',
  },
  scorm2004: {
    global: 'API_1484_11',
    names: {
      Initialize: 'Initialize',
      Terminate: 'Terminate',
      GetValue: 'GetValue',
      SetValue: 'SetValue',
      Commit: 'Commit',
      GetLastError: 'GetLastError',
      GetErrorString: 'GetErrorString',
      GetDiagnostic: 'GetDiagnostic',
    },
    exit: 'cmi.exit',
    time: 'cmi.session_time',
    entry: 'cmi.entry',
    time_re: /^PT\d+H\d+M\d+\.\d{2}S$/,
    normal: 'normal',
  },
} as const;

type Call = { learner: string; name: string; args: string[] };

/**
 * The LMS's server: one record per learner. A session whose stored exit is "suspend" is resumed
 * by the next launch, whether or not it was terminated (a session given up without Terminate
 * keeps what was last stored); any other end starts a new attempt without the old location
 * and suspend data.
 */
class LmsServer {
  calls: Call[] = [];
  private records = new Map<string, { cmi: Record<string, string> }>();

  answer(learner: string, edition: Edition, name: string, args: string[]): string {
    this.calls.push({ learner, name, args });
    const e = E[edition];
    let record = this.records.get(learner);
    if (!record) this.records.set(learner, (record = { cmi: {} }));
    if (name === 'Initialize') {
      const resume = record.cmi[e.exit] === 'suspend';
      delete record.cmi[e.exit];
      if (!resume) {
        for (const el of ['cmi.suspend_data', edition === 'scorm12' ? 'cmi.core.lesson_location' : 'cmi.location'])
          delete record.cmi[el];
      }
      record.cmi[e.entry] = resume ? 'resume' : 'ab-initio';
      return 'true';
    }
    if (name === 'GetValue') return record.cmi[args[0]!] ?? '';
    if (name === 'SetValue') {
      record.cmi[args[0]!] = args[1]!;
      return 'true';
    }
    return 'true';
  }

  of(learner: string): Call[] {
    return this.calls.filter((c) => c.learner === learner);
  }
}

/** The LMS page: every API call is a synchronous POST to its server; the content opens in a frame. */
function lmsPage(edition: Edition): string {
  const e = E[edition];
  const method = (canonical: string, local: boolean) =>
    local
      ? `${JSON.stringify(e.names[canonical as keyof typeof e.names])}: function () { return ${canonical === 'GetLastError' ? "'0'" : "''"}; }`
      : `${JSON.stringify(e.names[canonical as keyof typeof e.names])}: function () { return call(${JSON.stringify(canonical)}, Array.prototype.slice.call(arguments)); }`;
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>LMS</title></head><body><script>
var learner = new URLSearchParams(location.search).get('learner');
function call(name, args) {
  var request = new XMLHttpRequest();
  request.open('POST', '/lms?edition=${edition}&learner=' + encodeURIComponent(learner), false);
  request.send(JSON.stringify({ name: name, args: args.map(String) }));
  return request.responseText;
}
window.${e.global} = {
  ${['Initialize', 'Terminate', 'GetValue', 'SetValue', 'Commit'].map((n) => method(n, false)).join(',\n  ')},
  ${['GetLastError', 'GetErrorString', 'GetDiagnostic'].map((n) => method(n, true)).join(',\n  ')}
};
window.openContent = function (src) {
  var frame = document.createElement('iframe');
  frame.id = 'content';
  frame.style.cssText = 'width:1024px;height:768px;border:0';
  frame.src = src;
  document.body.appendChild(frame);
};
</script></body></html>`;
}

describe.skipIf(!chromiumAvailable)('packages under an LMS that answers synchronously', () => {
  let browser: Browser;
  let server: Server;
  let base: string;
  const lms = new LmsServer();

  beforeAll(async () => {
    const files = new Map<string, Uint8Array | string>();
    const runtime = new TextEncoder().encode(await buildClassicRuntime());
    const resumable = structuredClone(fixture) as any;
    // An exit button on the lesson: the course's own way out.
    resumable.slides[1].objects.push({
      id: 'leave',
      type: 'button',
      name: 'Exit',
      bounds: { x: 40, y: 400, width: 200, height: 60 },
      text: { plain: 'Exit' },
    });
    // And a finish button: the course completes as passed.
    resumable.slides[1].objects.push({
      id: 'finish',
      type: 'button',
      name: 'Finish',
      bounds: { x: 300, y: 400, width: 200, height: 60 },
      text: { plain: 'Finish' },
    });
    resumable.slides[1].triggers = [
      { id: 'leave-click', event: { type: 'click', objectId: 'leave' }, actions: [{ type: 'exitCourse' }] },
      {
        id: 'finish-click',
        event: { type: 'click', objectId: 'finish' },
        actions: [{ type: 'completeCourse', status: 'passed' }],
      },
    ];
    const fresh = structuredClone(resumable);
    delete fresh.tracking.resume;
    for (const edition of ['scorm12', 'scorm2004'] as const) {
      const adapter = new TextEncoder().encode(await buildAdapterScript(edition));
      for (const [variant, doc] of [
        ['resumable', resumable],
        ['fresh', fresh],
      ] as const) {
        const result = buildLmsPackage({
          document: doc,
          assets: new Map([['assets/exit%20sign.svg', new TextEncoder().encode(SVG)]]),
          fontFiles: new Map(),
          runtimeScript: runtime,
          adapterBundle: adapter,
          standard: edition,
        });
        for (const [name, bytes] of Object.entries(unzipSync(result.zip)))
          files.set(`/${edition}/${variant}/${name}`, bytes);
      }
      files.set(`/${edition}/lms.html`, lmsPage(edition));
    }
    server = createServer((req, res) => {
      const url = new URL(req.url ?? '/', 'http://x');
      if (req.method === 'POST' && url.pathname === '/lms') {
        let body = '';
        req.on('data', (c) => (body += c));
        req.on('end', () => {
          const { name, args } = JSON.parse(body);
          const text = lms.answer(
            url.searchParams.get('learner')!,
            url.searchParams.get('edition') as Edition,
            name,
            args,
          );
          res.writeHead(200, { 'content-type': 'text/plain' }).end(text);
        });
        return;
      }
      const file = files.get(decodeURIComponent(url.pathname));
      if (file === undefined) return void res.writeHead(404).end();
      const type = url.pathname.endsWith('.html')
        ? 'text/html; charset=utf-8'
        : url.pathname.endsWith('.js')
          ? 'text/javascript'
          : 'application/octet-stream';
      res.writeHead(200, { 'content-type': type }).end(file);
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    const address = server.address();
    base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await new Promise((ok) => server?.close(ok));
  });

  async function launch(
    edition: Edition,
    variant: 'resumable' | 'fresh',
    learner: string,
  ): Promise<{ page: Page; frame: Frame }> {
    const page = await browser.newPage();
    await page.goto(`${base}/${edition}/lms.html?learner=${learner}`);
    await page.evaluate((src) => (window as any).openContent(src), `/${edition}/${variant}/index.html?pelmarLms=1`);
    const frame = (await (await page.waitForSelector('#content')).contentFrame())!;
    await frame.waitForSelector('.dm-stage[data-ccf-slide]');
    return { page, frame };
  }

  const next = (frame: Frame) =>
    frame.evaluate(() =>
      document
        .querySelector('.dm-stage')!
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true })),
    );
  const values = (calls: Call[], element: string) =>
    calls.filter((c) => c.name === 'SetValue' && c.args[0] === element).map((c) => c.args[1]);
  const until = async (check: () => boolean) => {
    for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 50));
    expect(check()).toBe(true);
  };

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: a page closed mid-course has left exit, session time and the final commit with the LMS',
    async (edition) => {
      const e = E[edition];
      const learner = `${edition}-mid`;
      const { page, frame } = await launch(edition, 'resumable', learner);
      await next(frame);
      await frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      // The save of the lesson is committed within the commit interval.
      await until(() => {
        const calls = lms.of(learner);
        const saved = calls.findLastIndex(
          (c) => c.name === 'SetValue' && c.args[0] === 'cmi.suspend_data' && c.args[1]!.includes('"s":"lesson"'),
        );
        return saved >= 0 && calls.slice(saved).some((c) => c.name === 'Commit');
      });
      await page.close();

      const calls = lms.of(learner);
      const lastCommit = calls.findLastIndex((c) => c.name === 'Commit');
      const before = calls.slice(0, lastCommit);
      expect(values(before, e.exit).at(-1)).toBe('suspend');
      expect(values(before, e.time).at(-1)).toMatch(e.time_re);
      expect(JSON.parse(values(before, 'cmi.suspend_data').at(-1)!)).toMatchObject({
        s: 'lesson',
        h: ['welcome', 'lesson'],
      });
      expect(values(before, edition === 'scorm12' ? 'cmi.core.lesson_location' : 'cmi.location').at(-1)).toBe('lesson');

      // The relaunch resumes where the learner left.
      const again = await launch(edition, 'resumable', learner);
      await again.frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await again.page.close();
    },
  );

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: a page closed after the course was finished has left the normal exit and the result with the LMS',
    async (edition) => {
      const e = E[edition];
      const learner = `${edition}-finished`;
      const { page, frame } = await launch(edition, 'resumable', learner);
      await next(frame);
      await frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await frame.click('[data-ccf-object="finish"]');
      // Finishing commits at once, with the exit the session now ends with.
      await until(() => {
        const calls = lms.of(learner);
        const exit = calls.findLastIndex(
          (c) => c.name === 'SetValue' && c.args[0] === e.exit && c.args[1] === e.normal,
        );
        return exit >= 0 && calls.slice(exit).some((c) => c.name === 'Commit');
      });
      await page.close();
      const calls = lms.of(learner);
      const before = calls.slice(
        0,
        calls.findLastIndex((c) => c.name === 'Commit'),
      );
      expect(values(before, e.exit).at(-1)).toBe(e.normal);
      expect(values(before, e.time).at(-1)).toMatch(e.time_re);
      if (edition === 'scorm12') expect(values(before, 'cmi.core.lesson_status').at(-1)).toBe('passed');
      else
        expect([values(before, 'cmi.completion_status').at(-1), values(before, 'cmi.success_status').at(-1)]).toEqual([
          'completed',
          'passed',
        ]);
    },
  );

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: leaving through the course exit ends the session while the LMS can answer',
    async (edition) => {
      const e = E[edition];
      const learner = `${edition}-end`;
      const { page, frame } = await launch(edition, 'resumable', learner);
      await next(frame);
      await frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await frame.click('[data-ccf-object="leave"]');
      await until(() => lms.of(learner).some((c) => c.name === 'Terminate'));
      await page.close();

      const calls = lms.of(learner);
      const names = calls.map((c) => c.name);
      expect(names.filter((n) => n === 'Terminate')).toHaveLength(1);
      expect(names.filter((n) => n === 'Initialize')).toHaveLength(1);
      expect(names.slice(-2)).toEqual(['Commit', 'Terminate']);
      // The last save, then the session's end: exit and session time, the final commit, Terminate.
      const tail = calls.slice(calls.findLastIndex((c) => c.name === 'SetValue' && c.args[0] === 'cmi.suspend_data'));
      const shown = tail
        .filter((c) => c.name !== 'GetValue')
        .map((c) => (c.name === 'SetValue' ? `SetValue ${c.args[0]}` : c.name));
      expect(shown[0]).toBe('SetValue cmi.suspend_data');
      expect(shown.slice(-4)).toEqual([`SetValue ${e.exit}`, `SetValue ${e.time}`, 'Commit', 'Terminate']);
      expect(JSON.parse(tail[0]!.args[1]!)).toMatchObject({ s: 'lesson' });
      expect(values(calls, e.exit).at(-1)).toBe('suspend');
      expect(values(calls, e.time).at(-1)).toMatch(e.time_re);
    },
  );

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: a course that does not resume starts over and is never told "suspend"',
    async (edition) => {
      const e = E[edition];
      const learner = `${edition}-fresh`;
      const first = await launch(edition, 'fresh', learner);
      await next(first.frame);
      await first.frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await first.frame.click('[data-ccf-object="leave"]');
      await until(() => lms.of(learner).some((c) => c.name === 'Terminate'));
      await first.page.close();

      const again = await launch(edition, 'fresh', learner);
      expect(
        await again.frame.evaluate(() => document.querySelector('.dm-stage')!.getAttribute('data-ccf-slide')),
      ).toBe('welcome');
      await next(again.frame);
      await again.frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await again.page.close();
      const calls = lms.of(learner);
      expect(values(calls, e.exit)).not.toContain('suspend');
      expect(values(calls, e.exit).at(-1)).toBe(e.normal);
      expect(calls.some((c) => c.name === 'GetValue' && c.args[0] === 'cmi.suspend_data')).toBe(false);
    },
  );
});
