import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';

import { documentReportViews } from '../../src/services/feedback/document-views';
import {
  createFeedbackClient,
  mapSendError,
  mapSendResult,
  reportText,
  type HostCall,
} from '../../src/services/feedback/feedback-client';
import { buildFeedbackDraft, readFeedbackEnvironment } from '../../src/services/feedback/feedback-draft';
import FeedbackPanel from '../../src/services/feedback/FeedbackPanel.vue';
import {
  buildReportContext,
  cleanReportText,
  fileSizeText,
  reportCodeOf,
  reportContextLines,
  type ImportReportViews,
} from '../../src/services/feedback/report-context';
import ReportProblemDialog from '../../src/services/feedback/ReportProblemDialog.vue';
import { createReportProblem } from '../../src/services/feedback/report-problem';

const course = {
  id: 'c1',
  title: '  Fire safety ',
  source: { format: 'storyline-published' },
  slides: [
    { id: 's1', title: 'Intro', objects: [{ id: 'o1', type: 'shape' }] },
    {
      id: 's2',
      title: 'x'.repeat(300),
      objects: [{ id: 'g1', type: 'group', children: [{ id: 'o2', type: 'text', name: 'Caption' }] }],
      layers: [{ id: 'l1', objects: [{ id: 'o3', type: 'image', name: 'Hazard', nativeKind: 'picture' }] }],
    },
  ],
  omissions: [
    { path: '/slides/1/layers/0/objects/0', reason: 'unsupported', message: 'image.crop: crop was dropped' },
    { path: '/slides/1/layers/0/objects/0/sourceRef', reason: 'partial', message: 'kept as a picture' },
    { path: '/slides/0', reason: 'other', message: 'Timing lost [timeline.cue]' },
  ],
};

const views: ImportReportViews = { ...documentReportViews, codes: ['image.crop', 'timeline.cue', 'media.codec'] };

describe('report context', () => {
  it('has nothing about a course when none is open', () => {
    expect(
      buildReportContext({ origin: 'help', version: '0.1.0', osText: ' Linux 6.1.0 ', course: undefined, views }),
    ).toEqual({
      origin: 'help',
      appVersion: '0.1.0',
      os: 'Linux 6.1.0',
      course: null,
      slide: null,
      object: null,
      lossCodes: {},
    });
    const lines = reportContextLines(
      buildReportContext({ origin: 'help', version: 5, osText: '', course: null, views }),
    );
    expect(lines).toEqual(['App version: unknown', 'Operating system: unknown', 'Course: none open']);
  });

  it('describes the course, the slide and the selected layer object with its entries', () => {
    const context = buildReportContext({
      origin: 'import-report',
      version: '0.1.0',
      osText: 'Linux',
      course,
      currentSlideId: 's2',
      selectedObjectId: 'o3',
      views,
    });
    expect(context.course).toEqual({
      title: 'Fire safety',
      source: 'storyline-published',
      slides: 2,
      objects: 4,
      omissions: 3,
    });
    expect(context.slide).toEqual({ id: 's2', title: 'x'.repeat(199) + '…', number: 2 });
    expect(context.object).toEqual({
      id: 'o3',
      name: 'Hazard',
      type: 'image',
      nativeKind: 'picture',
      entries: [
        {
          reason: 'unsupported',
          code: 'image.crop',
          message: 'image.crop: crop was dropped',
          location: `slide "s2" (${'x'.repeat(300)}) > layer "l1" > object "o3"`,
        },
      ],
    });
    expect(context.lossCodes).toEqual({ 'image.crop': 1, partial: 1, 'timeline.cue': 1 });
    expect(reportContextLines(context).slice(2)).toEqual([
      'Course: Fire safety (from storyline-published; 2 slides, 4 objects, 3 import-report entries)',
      `Slide 2: ${'x'.repeat(199)}… [s2]`,
      'Selected object: Hazard [o3] (image, picture)',
      '  image.crop: image.crop: crop was dropped',
      'Import-report entries by code: image.crop 1, partial 1, timeline.cue 1',
    ]);
    const nested = buildReportContext({
      origin: 'help',
      version: '',
      osText: '',
      course,
      currentSlideId: 's2',
      selectedObjectId: 'o2',
      views,
    });
    expect(nested.object?.name).toBe('Caption');
    expect(reportContextLines(nested)).toContain('  No import-report entries for this object.');
    const none = buildReportContext({
      origin: 'help',
      version: '',
      osText: '',
      course,
      currentSlideId: 'gone',
      selectedObjectId: 'o1',
      views,
    });
    expect([none.slide, none.object]).toEqual([null, null]);
    expect(reportContextLines(none)).toContain('Slide: none selected');
  });

  it('counts at most 200 distinct codes and keeps counting those it has', () => {
    const entries = Array.from({ length: 250 }, (_, i) => ({ reason: `r${i}`, message: '' }));
    entries.push({ reason: 'r0', message: '' }, { reason: 'r249', message: '' });
    const many: ImportReportViews = {
      summary: () => ({ counts: { slides: 0, objects: 0, omissions: entries.length }, entries }),
      codes: [],
      target: () => ({}),
    };
    const codes = buildReportContext({
      origin: 'help',
      version: '',
      osText: '',
      course: { slides: [] },
      views: many,
    }).lossCodes;
    expect(Object.keys(codes)).toHaveLength(200);
    expect(codes.r0).toBe(2);
    expect(codes.r249).toBeUndefined();
  });

  it('reads the code from the message in three ways, else the reason', () => {
    const known = ['image.crop', 'a_b-c.d'];
    const cases: [string, string][] = [
      ['  image.crop ', 'image.crop'],
      ['image.crop: lost', 'image.crop'],
      ['Image.crop: lost', 'why'],
      ['The crop went [a_b-c.d]', 'a_b-c.d'],
      ['The crop went[a_b-c.d]', 'why'],
      ['unknown.code: x', 'why'],
      ['plain words', 'why'],
    ];
    for (const [message, code] of cases) expect(reportCodeOf({ reason: 'why', message }, known), message).toBe(code);
    // The program's own codes are those of the import guidance.
    const real = documentReportViews.codes;
    expect(reportCodeOf({ reason: 'why', message: 'Kept aside [unmapped-package-parts]' }, real)).toBe(
      'unmapped-package-parts',
    );
  });

  it('cleans text: controls to spaces, tabs and line feeds kept, cut with an ellipsis', () => {
    expect(cleanReportText('a\u0001b\tc\nd\u007f', 64)).toBe('a b\tc\nd');
    expect(cleanReportText('   ', 64)).toBeNull();
    expect(cleanReportText(3, 64)).toBeNull();
    expect(cleanReportText('😀'.repeat(5), 4)).toBe('😀😀😀…');
    expect(cleanReportText('a'.repeat(300), 200)).toHaveLength(200);
  });

  it('writes file sizes in KB below a MiB and MB from there', () => {
    expect([1_048_575, 1_048_576, 10, 0, 3 * 1_048_576 + 1].map(fileSizeText)).toEqual([
      '1024 KB',
      '1.0 MB',
      '1 KB',
      '1 KB',
      '3.0 MB',
    ]);
  });
});

describe('feedback client', () => {
  const input = { includeScreenshot: true, includeCourseFile: true };
  const upper = 'fb_' + '0123456789ABCDEF'.repeat(2);

  it('shows a reference in either letter case as sent, and names what did not arrive', () => {
    expect(mapSendResult({ status: 200, reportId: upper, screenshotSent: true, courseFileSent: true }, input)).toEqual({
      ok: true,
      message: `Thank you. Your report was sent (reference ${upper}).`,
    });
    expect(
      mapSendResult({ status: 200, reportId: upper, screenshotSent: false, courseFileSent: false }, input).message,
    ).toBe(
      `Thank you. Your report was sent (reference ${upper}). Your note arrived, but the screenshot and the course file could not be uploaded.`,
    );
    const cases: [unknown, string][] = [
      [
        { status: 429, code: null },
        'Too many reports have been sent from this computer recently. Try again later, or use Save report….',
      ],
      [
        { status: 400, code: 'RATE_LIMITED' },
        'Too many reports have been sent from this computer recently. Try again later, or use Save report….',
      ],
      [
        { status: 400, code: 'INVALID_INPUT' },
        'The service did not accept this report. Shorten the note and try again, or use Save report….',
      ],
      [
        { status: 503 },
        'The service could not take the report (error 503). Use Save report… to keep it, and try again later.',
      ],
      [
        { status: 200, reportId: 'fb_123' },
        'The service could not take the report (error 200). Use Save report… to keep it, and try again later.',
      ],
      [{}, 'The service could not take the report. Use Save report… to keep it, and try again later.'],
    ];
    for (const [reply, message] of cases) expect(mapSendResult(reply, input)).toEqual({ ok: false, message });
  });

  it('words host errors, and shows a host message only when it is short and plain', () => {
    expect(mapSendError('TIMEOUT', '').message).toBe(
      'Your report could not be sent: there is no connection to the service. Use Save report… to keep it, then email it to Pelmar support at feedback@pelmar.example or try again later.',
    );
    expect(mapSendError('UNCONFIGURED', 'x').message).toBe(
      'Reporting a problem is not available in this build. Use Save report… and email the file to Pelmar support at feedback@pelmar.example.',
    );
    expect(mapSendError('INVALID_INPUT', 'That file is empty.').message).toBe('That file is empty.');
    const fallback = 'Your report could not be sent. Use Save report… to keep it.';
    for (const message of ['See https://x.test/help', 'a <b>', 'x'.repeat(201), ''])
      expect(mapSendError('INVALID_INPUT', message).message).toBe(fallback);
    expect(mapSendError('INVALID_RESPONSE', 'The service sent an upload address this app does not use.').message).toBe(
      fallback,
    );
  });

  it('sends the report text in key order and turns failures into outcomes', async () => {
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const replies: Record<string, () => unknown> = {
      feedback_service_info: () => ({ configured: true, screenshot: true }),
      feedback_capture_screenshot: () => {
        throw { code: 'INVALID_INPUT', message: 'The screenshot is larger than 5 MB, so it is left out.' };
      },
      feedback_send: () => {
        throw { code: 'OFFLINE', message: 'Could not connect to the service.' };
      },
    };
    const call: HostCall = async (command, args) => {
      calls.push([command, args]);
      return replies[command]?.();
    };
    const client = await createFeedbackClient(call);
    expect([client.available, client.screenshotSupported]).toEqual([true, true]);
    expect(await client.captureScreenshot()).toEqual({
      png: null,
      reason: 'The screenshot is larger than 5 MB, so it is left out.',
    });
    replies.feedback_capture_screenshot = () => new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]).buffer;
    expect((await client.captureScreenshot()).png).toHaveLength(8);
    replies.feedback_capture_screenshot = () => [1, 2, 3, 4, 5, 6, 7, 8];
    expect(await client.captureScreenshot()).toEqual({ png: null, reason: 'The screenshot could not be taken.' });
    const context = buildReportContext({ origin: 'help', version: '0.1.0', osText: 'Linux', course: null, views });
    const outcome = await client.send({ note: 'Broken', context, includeScreenshot: false, includeCourseFile: false });
    expect(outcome.ok).toBe(false);
    expect(outcome.message).toContain('there is no connection to the service');
    const sent = calls.find(([c]) => c === 'feedback_send')![1]!;
    expect(Object.keys(JSON.parse(sent.report as string))).toEqual(['appVersion', 'os', 'note', 'context']);
    expect(sent.report).toBe(
      reportText({ note: 'Broken', context, includeScreenshot: false, includeCourseFile: false }),
    );
    const none = await createFeedbackClient(async () => {
      throw 'nope';
    });
    expect(await none.send({ note: 'x', context, includeScreenshot: false, includeCourseFile: false })).toEqual({
      ok: false,
      message:
        'Reporting a problem is not available in this build. Use Save report… and email the file to Pelmar support at feedback@pelmar.example.',
    });
    expect(await none.captureScreenshot()).toEqual({
      png: null,
      reason: 'A screenshot cannot be taken on this system yet. Describe what you see in your note.',
    });
  });
});

describe('feedback draft', () => {
  it('writes the build details and the draft body exactly', () => {
    const draft = buildFeedbackDraft(
      { version: '0.1.0', buildDate: '2026-02-28' },
      { name: 'Linux', version: '6.1.0' },
    );
    expect(draft.body).toBe(
      'Your notes:\n\n\nAbout this build\nProduct: Pelmar\nVersion: 0.1.0\nBuild date (UTC): 2026-02-28\nOperating system: Linux 6.1.0',
    );
    expect(draft.addressConfigured).toBe(true);
    const odd = buildFeedbackDraft(
      { version: 'v1', buildDate: '2026-02-30' },
      { name: 'Plan 9', version: '1.2.3.4.5' },
      'a@b.INVALID',
    );
    expect(odd.details).toBe(
      'Product: Pelmar\nVersion: Not recorded\nBuild date (UTC): Not recorded\nOperating system: Unknown',
    );
    expect(odd.addressConfigured).toBe(false);
    for (const address of ['a b@c.d', 'a@b', 'a@b@c.d', 'a?x@b.c'])
      expect(buildFeedbackDraft({ version: '' }, { name: 'Linux' }, address).addressConfigured).toBe(false);
    expect(buildFeedbackDraft({ version: '0.1.0', buildDate: '2024-02-29' }, { name: 'Linux' }).details).toContain(
      'Build date (UTC): 2024-02-29',
    );
  });

  it('reads the environment and refuses a reply it does not know', async () => {
    expect(await readFeedbackEnvironment(async () => ({ name: 'Linux', version: '6.1.0' }))).toEqual({
      name: 'Linux',
      version: '6.1.0',
    });
    expect(await readFeedbackEnvironment(async () => ({ name: 'Linux', version: null }))).toEqual({ name: 'Linux' });
    await expect(readFeedbackEnvironment(async () => ({ name: 'Haiku' }))).rejects.toThrow(
      'Build details unavailable.',
    );
  });
});

const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0]);

function fakeClient(overrides: Partial<Record<string, unknown>> = {}) {
  const calls: string[] = [];
  const client = {
    available: true,
    screenshotSupported: true,
    captureScreenshot: async () => ({ png }),
    chooseCourseFile: async () => {
      calls.push('choose');
      return { name: 'Lesson.story', bytes: 1_048_576 };
    },
    clearCourseFile: async () => {
      calls.push('clear');
    },
    send: async () => ({ ok: true, message: 'Thank you. Your report was sent (reference fb_1).' }),
    save: async () => 'pelmar-problem-report.zip',
    discard: async () => {
      calls.push('discard');
    },
    ...overrides,
  };
  return { client, calls };
}

describe('report-problem dialog', () => {
  const context = buildReportContext({ origin: 'help', version: '0.1.0', osText: 'Linux 6.1.0', course: null, views });

  it('sends once a note is written, then only offers Close; discards when closed', async () => {
    const { client, calls } = fakeClient();
    const w = mount(ReportProblemDialog, {
      props: { open: true, context, service: client as never, screenshot: { png } },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.find('[data-report-problem-context]').text()).toBe(
      'App version: 0.1.0\nOperating system: Linux 6.1.0\nCourse: none open',
    );
    const send = () => w.find('.dm-report-problem-send');
    expect(send().attributes('disabled')).toBeDefined();
    await w.find('textarea').setValue('   \n ');
    expect(send().attributes('disabled')).toBeDefined();
    await w.find('textarea').setValue(' It froze ');
    expect(w.find('#dm-report-problem-count').text()).toBe('8 of 5000 characters');
    expect(w.find('.dm-report-problem-shot').exists()).toBe(true);
    const box = w.find('[data-report-problem-course-file]');
    (box.element as HTMLInputElement).checked = true;
    await box.trigger('change');
    await flushPromises();
    expect(w.find('.dm-report-problem-file').text()).toBe(
      'Lesson.story (1.0 MB). Stored privately and deleted after 30 days.',
    );
    await send().trigger('click');
    await flushPromises();
    expect(w.find('[data-report-problem-status]').text()).toBe('Thank you. Your report was sent (reference fb_1).');
    expect(send().exists()).toBe(false);
    expect(w.find('textarea').attributes('disabled')).toBeDefined();
    expect(w.findAll('button').map((b) => b.text())).toEqual(['Close']);
    await w.setProps({ open: false });
    expect(calls).toEqual(['choose', 'discard']);
    w.unmount();
  });

  it('offers Save report… after a failed send and words a failed save', async () => {
    let saved = 0;
    const { client } = fakeClient({
      send: async () => ({ ok: false, message: 'no connection' }),
      chooseCourseFile: async () => null,
      save: async () => {
        saved += 1;
        if (saved > 1) throw { code: 'INVALID_INPUT', message: 'The report could not be saved there.' };
        return 'notes.zip';
      },
    });
    const w = mount(ReportProblemDialog, {
      props: {
        open: true,
        context,
        service: client as never,
        screenshot: { png: null, reason: 'The screenshot could not be taken.' },
      },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.text()).toContain('The screenshot could not be taken.');
    const box = w.find('[data-report-problem-course-file]');
    (box.element as HTMLInputElement).checked = true;
    await box.trigger('change');
    await flushPromises();
    expect((box.element as HTMLInputElement).checked).toBe(false);
    expect(w.find('[data-report-problem-status]').text()).toBe('');
    await w.find('textarea').setValue('Broken');
    expect(w.findAll('button').some((b) => b.text() === 'Save report…')).toBe(false);
    await w.find('.dm-report-problem-send').trigger('click');
    await flushPromises();
    const save = w.findAll('button').find((b) => b.text() === 'Save report…')!;
    await save.trigger('click');
    await flushPromises();
    expect(w.find('[data-report-problem-status]').text()).toBe(
      'Report saved as notes.zip. Email it to Pelmar support at feedback@pelmar.example.',
    );
    await save.trigger('click');
    await flushPromises();
    expect(w.find('[data-report-problem-status]').text()).toBe(
      'The report could not be saved there. Choose another folder.',
    );
    w.unmount();
  });

  it('outside the desktop app opens without a client and with the desktop-only reason', async () => {
    const flow = createReportProblem({
      call: null,
      build: () => ({ version: '0.1.0' }),
      course: () => undefined,
      currentSlideId: () => null,
      selectedObjectId: () => null,
      previewPlaying: () => false,
      views: async () => views,
    });
    await flow.openReportProblem('help');
    expect(flow.state.open).toBe(true);
    expect(flow.state.service).toBeNull();
    expect(flow.state.screenshot).toEqual({ png: null, reason: 'A screenshot can be taken only in the desktop app.' });
    expect(flow.state.context?.os).toBe('unknown');
  });

  it('takes the screenshot before anything else and ignores a second request meanwhile', async () => {
    const order: string[] = [];
    let release!: () => void;
    const call: HostCall = async (command) => {
      order.push(command);
      if (command === 'feedback_service_info') return { configured: true, screenshot: true };
      if (command === 'feedback_capture_screenshot') {
        await new Promise<void>((r) => (release = r));
        return png;
      }
      if (command === 'feedback_environment') return { name: 'Linux', version: '6.1.0' };
      return null;
    };
    const flow = createReportProblem({
      call,
      build: () => ({ version: '0.1.0' }),
      course: () => course,
      currentSlideId: () => 's1',
      selectedObjectId: () => null,
      previewPlaying: () => false,
      views: async () => views,
    });
    const first = flow.openReportProblem('help');
    await flushPromises();
    await flow.openReportProblem('help');
    release();
    await first;
    expect(order).toEqual(['feedback_service_info', 'feedback_capture_screenshot', 'feedback_environment']);
    expect(flow.state.context?.os).toBe('Linux 6.1.0');
    expect(flow.state.context?.slide).toEqual({ id: 's1', title: 'Intro', number: 1 });
  });
});

describe('feedback panel', () => {
  it('reads the system, then opens the draft through the host with the exact body', async () => {
    const calls: [string, unknown][] = [];
    const call: HostCall = async (command, args) => {
      calls.push([command, args]);
      return command === 'feedback_environment' ? { name: 'Linux', version: '6.1.0' } : null;
    };
    const w = mount(FeedbackPanel, {
      props: { open: true, build: { version: '0.1.0' }, call },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.find('[data-feedback-details]').text()).toBe(
      'Product: Pelmar\nVersion: 0.1.0\nBuild date (UTC): Not recorded\nOperating system: Linux 6.1.0',
    );
    await w.find('[data-feedback-mail]').trigger('click');
    await flushPromises();
    expect(calls[1]).toEqual([
      'feedback_open_draft',
      {
        body: 'Your notes:\n\n\nAbout this build\nProduct: Pelmar\nVersion: 0.1.0\nBuild date (UTC): Not recorded\nOperating system: Linux 6.1.0',
      },
    ]);
    expect(w.find('[data-feedback-status]').text()).toBe(
      'Your mail program was asked to open a draft. Review it and add your notes before sending.',
    );
    w.unmount();
  });

  it('outside the desktop app keeps the mail button off and copying still works', async () => {
    const w = mount(FeedbackPanel, {
      props: { open: true, build: { version: '0.1.0' }, call: null },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.find('[data-feedback-details]').text()).toContain('Operating system: Unknown');
    expect(w.find('[data-feedback-mail]').attributes('disabled')).toBeDefined();
    expect(w.find('[data-feedback-reason]').text()).toBe(
      'Open the desktop app to use your mail program, or copy the details for webmail.',
    );
    w.unmount();
  });
});
