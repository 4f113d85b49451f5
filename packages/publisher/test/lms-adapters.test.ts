import { describe, expect, it } from 'vitest';
import { discoverApi, findScorm12Api, findScorm2004Api } from '../src/lms/discover';
import { invokeScorm } from '../src/lms/returns';
import { createScorm12Adapter } from '../src/lms/scorm12-adapter';
import { createScorm2004Adapter, formatReal } from '../src/lms/scorm2004-adapter';
import type { AdapterReport } from '../src/lms/returns';

/** A SCORM API that records calls; values and failures are set per element. */
function fakeApi(legacy: boolean, values: Record<string, string> = {}) {
  const p = legacy ? 'LMS' : '';
  const calls: string[] = [];
  let lastError = '0';
  const api: Record<string, unknown> & {
    calls: string[];
    values: Record<string, string>;
    failGet: Set<string>;
    setResult: unknown;
  } = {
    calls,
    values: { ...values },
    failGet: new Set<string>(),
    setResult: 'true',
  };
  api[`${p}Initialize`] = () => (calls.push('Initialize'), (lastError = '0'), 'true');
  api[`${p}GetValue`] = (el: string) => {
    calls.push(`GetValue ${el}`);
    if (api.failGet.has(el)) {
      lastError = '403';
      return '';
    }
    lastError = '0';
    return api.values[el] ?? '';
  };
  api[`${p}SetValue`] = (el: string, v: string) => {
    calls.push(`SetValue ${el}=${v}`);
    lastError = '0';
    api.values[el] = v;
    return api.setResult;
  };
  api[`${p}Commit`] = () => (calls.push('Commit'), (lastError = '0'), 'true');
  api[legacy ? 'LMSFinish' : 'Terminate'] = () => (calls.push('Finish'), (lastError = '0'), 'true');
  api[`${p}GetLastError`] = () => lastError;
  api[`${p}GetErrorString`] = (code: string) => `Error ${code}`;
  return api;
}

const sets = (api: { calls: string[] }) => api.calls.filter((c) => c.startsWith('SetValue'));

describe('API discovery', () => {
  function chain(length: number, apiAt: number | null, property = 'API') {
    const windows: Record<string, unknown>[] = [];
    for (let i = 0; i <= length; i++) windows.push({});
    for (let i = 0; i < length; i++) windows[i]!.parent = windows[i + 1];
    windows[length]!.parent = windows[length];
    if (apiAt !== null) windows[apiAt]![property] = { found: apiAt };
    return windows;
  }

  it('finds the API 500 parents up but not 501', () => {
    expect(findScorm12Api(chain(500, 500)[0])).toEqual({ found: 500 });
    expect(findScorm12Api(chain(501, 501)[0])).toBeNull();
  });

  it('finds an API only on the opener of the top window', () => {
    const opener = chain(2, 2, 'API_1484_11');
    const own = chain(3, null);
    own[3]!.opener = opener[0];
    expect(findScorm2004Api(own[0])).toEqual({ found: 2 });
  });

  it('skips properties and parents that throw, and does not follow openers of openers', () => {
    const top: Record<string, unknown> = {};
    Object.defineProperty(top, 'API', {
      get: () => {
        throw new Error('cross-origin');
      },
    });
    const second = { opener: { API: { deep: true } } };
    const opener = { opener: second };
    const win = { parent: top, opener };
    top.parent = top;
    expect(discoverApi(win, 'API')).toBeNull();
    expect(discoverApi(null, 'API')).toBeNull();
    const blocked: Record<string, unknown> = {};
    Object.defineProperty(blocked, 'parent', {
      get: () => {
        throw new Error('blocked');
      },
    });
    expect(discoverApi(blocked, 'API')).toBeNull();
  });
});

describe('guarded SCORM call', () => {
  const cases: Array<[string, unknown, string, boolean, string | null]> = [
    [
      'undefined with error 0 is accepted',
      undefined,
      '0',
      true,
      'API returned undefined; accepted because GetLastError is 0',
    ],
    ['"false" with error 0 is refused', 'false', '0', false, 'API refused the operation'],
    ['an object result is invalid', {}, '0', false, 'API returned an invalid result'],
    ['"true" with error 101 fails with the LMS text', 'true', '101', false, 'Error 101'],
    ['a padded error code is read as a number', 'true', '0000', true, null],
    ['a non-numeric error code leaves no code', 'true', 'abc', false, 'API returned an invalid error code'],
    ['a boolean true is accepted', true, '0', true, null],
  ];
  it.each(cases)('%s', (_name, result, code, ok, message) => {
    const reports: AdapterReport[] = [];
    const api = { SetValue: () => result, GetLastError: () => code, GetErrorString: (c: string) => `Error ${c}` };
    const out = invokeScorm(api, 'SetValue', ['cmi.location', 'x'], false, (r) => reports.push(r));
    expect(out.ok).toBe(ok);
    if (message) expect(reports.map((r) => r.message)).toContain(message);
    else expect(reports).toEqual([]);
  });

  it('reports a missing or throwing method', () => {
    const reports: AdapterReport[] = [];
    const out = invokeScorm({}, 'Commit', [''], true, (r) => reports.push(r));
    expect(out).toEqual({ ok: false, value: '', failure: { code: 'unknown', message: 'API operation threw' } });
    expect(reports[0]).toEqual({ operation: 'LMSCommit', message: 'API operation threw' });
  });
});

describe('SCORM 1.2 adapter', () => {
  function started(values: Record<string, string> = {}, clock = () => 0) {
    const api = fakeApi(true, values);
    const reports: AdapterReport[] = [];
    const adapter = createScorm12Adapter(api, clock, (r) => reports.push(r));
    expect(adapter.initialize()).toBe(true);
    return { api, adapter, reports };
  }

  it('keeps "passed" against failed and incomplete', () => {
    const { api, adapter } = started({ 'cmi.core.lesson_status': 'passed' });
    adapter.setSuccess('failed');
    adapter.setCompletion('incomplete');
    adapter.setCompletion('completed');
    expect(sets(api)).toEqual([]);
    expect(adapter.getCompletion()).toBe('completed');
  });

  it('writes status changes by the protection rule', () => {
    const { api, adapter } = started({ 'cmi.core.lesson_status': 'not attempted' });
    adapter.setCompletion('incomplete');
    adapter.setSuccess('failed');
    adapter.setCompletion('completed');
    adapter.setSuccess('passed');
    adapter.setSuccess('unknown');
    expect(sets(api)).toEqual([
      'SetValue cmi.core.lesson_status=incomplete',
      'SetValue cmi.core.lesson_status=failed',
      'SetValue cmi.core.lesson_status=passed',
    ]);
  });

  it('refuses unknown vocabulary and unrecognised LMS statuses', () => {
    const { api, adapter, reports } = started({ 'cmi.core.lesson_status': 'weird' });
    adapter.setSuccess('great' as never);
    adapter.setCompletion('completed');
    expect(sets(api)).toEqual([]);
    expect(reports.map((r) => r.message)).toEqual(['Invalid success vocabulary', 'Unrecognized lesson status']);
  });

  it('writes whole clamped scores in order', () => {
    const { api, adapter, reports } = started();
    adapter.setScore(150.4, -5, 120);
    adapter.setScore(50, 60, 40);
    adapter.setScore(Number.NaN, 0, 100);
    expect(sets(api)).toEqual([
      'SetValue cmi.core.score.min=0',
      'SetValue cmi.core.score.max=100',
      'SetValue cmi.core.score.raw=100',
    ]);
    expect(reports.map((r) => r.message)).toEqual(['Invalid score or score range', 'Invalid score or score range']);
  });

  it('does not write non-ASCII or over-long suspend data', () => {
    const { api, adapter, reports } = started();
    adapter.setSuspendData('caf\u00e9');
    adapter.setSuspendData('x'.repeat(4097));
    adapter.setLocation('y'.repeat(256));
    adapter.setSuspendData('x'.repeat(4096));
    expect(sets(api)).toEqual([`SetValue cmi.suspend_data=${'x'.repeat(4096)}`]);
    expect(reports.filter((r) => r.message.includes('ASCII contract'))).toHaveLength(3);
  });

  it('blocks location and suspend-data writes after a failed read', () => {
    const { api, adapter } = started();
    api.failGet.add('cmi.suspend_data');
    expect(adapter.getSuspendData()).toBe('');
    adapter.setSuspendData('abc');
    adapter.setLocation('s1');
    adapter.setCompletion('incomplete');
    expect(sets(api)).toEqual(['SetValue cmi.core.lesson_status=incomplete']);
  });

  it('ends with exit, a clamped session time, commit and finish', () => {
    let t = 0;
    const { api, adapter, reports } = started({}, () => t);
    t = 10_000 * 3600 * 1000;
    adapter.terminate();
    adapter.terminate();
    expect(api.calls).toContain('GetValue cmi.core.lesson_status');
    expect(api.calls.slice(-4)).toEqual([
      'SetValue cmi.core.exit=suspend',
      'SetValue cmi.core.session_time=9999:59:59.99',
      'Commit',
      'Finish',
    ]);
    expect(reports.map((r) => r.message)).toContain('Session duration exceeds four hour digits; clamped');
    expect(adapter.getLocation()).toBe('');
    expect(adapter.getCompletion()).toBe('unknown');
  });

  it('writes an empty exit and a padded time once completed', () => {
    let t = 1000;
    const { api, adapter } = started({ 'cmi.core.lesson_status': 'completed' }, () => t);
    t += 3_723_450;
    adapter.terminate();
    expect(sets(api)).toEqual(['SetValue cmi.core.exit=', 'SetValue cmi.core.session_time=0001:02:03.45']);
  });

  it('writes nothing in review mode but still commits and finishes', () => {
    const { api, adapter, reports } = started({ 'cmi.core.lesson_mode': 'review' });
    adapter.setLocation('s1');
    adapter.setSuspendData('abc');
    adapter.setCompletion('completed');
    adapter.setScore(50, 0, 100);
    adapter.terminate();
    expect(sets(api)).toEqual([]);
    expect(api.calls.slice(-2)).toEqual(['Commit', 'Finish']);
    expect(reports.map((r) => r.message)).toContain(
      'LMS review/browse or no-credit session: progress writes are disabled',
    );
  });

  it('keeps the initialisation failure and never throws', () => {
    const api = {
      LMSInitialize: () => 'false',
      LMSGetLastError: () => '101',
      LMSGetErrorString: () => 'General exception',
    };
    const adapter = createScorm12Adapter(
      api,
      () => 0,
      () => {
        throw new Error('log broke');
      },
    );
    expect(adapter.initialize()).toBe(false);
    expect(adapter.getInitializationError()).toEqual({ code: '101', message: 'General exception' });
    expect(() => {
      adapter.setLocation('x');
      adapter.commit();
      adapter.terminate();
    }).not.toThrow();
  });

  it('refuses a call while another runs', () => {
    const reports: AdapterReport[] = [];
    let adapter: ReturnType<typeof createScorm12Adapter>;
    const api = fakeApi(true);
    api.LMSSetValue = () => {
      adapter.setLocation('nested');
      return 'true';
    };
    adapter = createScorm12Adapter(
      api,
      () => 0,
      (r) => reports.push(r),
    );
    adapter.initialize();
    adapter.setLocation('outer');
    expect(api.calls.filter((c) => c.startsWith('SetValue'))).toEqual([]);
  });
});

describe('SCORM 2004 adapter', () => {
  function started(values: Record<string, string> = {}, clock = () => 0) {
    const api = fakeApi(false, values);
    const reports: AdapterReport[] = [];
    const adapter = createScorm2004Adapter(api, clock, (r) => reports.push(r));
    expect(adapter.initialize()).toBe(true);
    return { api, adapter, reports };
  }

  it('writes a score with four-decimal scaled value', () => {
    const { api, adapter } = started();
    adapter.setScore(7, 0, 10);
    expect(sets(api)).toEqual([
      'SetValue cmi.score.min=0',
      'SetValue cmi.score.max=10',
      'SetValue cmi.score.raw=7',
      'SetValue cmi.score.scaled=0.7000',
    ]);
  });

  it.each([
    [0, '0'],
    [7, '7'],
    [0.12345, '0.1235'],
    [-2.5, '-2.5'],
    [100, '100'],
    [-0.00001, '0'],
  ])('formats %s as %s', (value, text) => {
    expect(formatReal(value)).toBe(text);
  });

  it('writes emoji suspend data but not an unpaired surrogate', () => {
    const { api, adapter } = started();
    adapter.setSuspendData('ok \ud83d\ude00');
    adapter.setSuspendData('bad \ud83d');
    adapter.setLocation('bad \ude00');
    expect(sets(api)).toEqual(['SetValue cmi.suspend_data=ok \ud83d\ude00']);
  });

  it('keeps completion and success on their own elements and protects them', () => {
    const { api, adapter } = started({ 'cmi.completion_status': 'unknown', 'cmi.success_status': 'unknown' });
    adapter.setCompletion('incomplete');
    adapter.setSuccess('failed');
    adapter.setSuccess('passed');
    adapter.setSuccess('failed');
    adapter.setCompletion('completed');
    adapter.setCompletion('incomplete');
    expect(sets(api)).toEqual([
      'SetValue cmi.completion_status=incomplete',
      'SetValue cmi.success_status=failed',
      'SetValue cmi.success_status=passed',
      'SetValue cmi.completion_status=completed',
    ]);
  });

  it('ends with a normal exit once completed and an unpadded session time', () => {
    let t = 0;
    const { api, adapter, reports } = started({ 'cmi.completion_status': 'completed' }, () => t);
    t = 10_000 * 3600 * 1000;
    adapter.terminate();
    expect(sets(api)).toEqual(['SetValue cmi.exit=normal', 'SetValue cmi.session_time=PT9999H59M59.99S']);
    expect(reports.map((r) => r.message)).toContain('Session duration exceeds ceiling; clamped');
  });

  it('writes no session time when the clock is not finite', () => {
    let t = 0;
    const { api, adapter, reports } = started({}, () => t);
    t = Number.NaN;
    adapter.terminate();
    expect(sets(api)).toEqual(['SetValue cmi.exit=suspend']);
    expect(reports.map((r) => r.message)).toContain('Clock did not produce a finite timestamp');
  });
});

describe('SCORM 2004 first launch', () => {
  it('reads never-stored location and suspend data as empty without blocking writes', () => {
    const api = fakeApi(false);
    api.failGet.add('cmi.suspend_data');
    api.failGet.add('cmi.location');
    const adapter = createScorm2004Adapter(
      api,
      () => 0,
      () => {},
    );
    adapter.initialize();
    expect([adapter.getSuspendData(), adapter.getLocation()]).toEqual(['', '']);
    adapter.setSuspendData('abc');
    expect(sets(api)).toEqual(['SetValue cmi.suspend_data=abc']);
  });
});

describe('exit and checkpoint', () => {
  const EDITIONS = {
    scorm12: {
      create: createScorm12Adapter,
      legacy: true,
      status: 'cmi.core.lesson_status',
      exit: 'cmi.core.exit',
      time: 'cmi.core.session_time',
      normal: '',
    },
    scorm2004: {
      create: createScorm2004Adapter,
      legacy: false,
      status: 'cmi.completion_status',
      exit: 'cmi.exit',
      time: 'cmi.session_time',
      normal: 'normal',
    },
  } as const;

  // Exit "suspend" keeps the attempt open for a resume; any other session ends normally.
  it.each([
    ['scorm12', 'a resuming course not yet completed', true, '', 'suspend'],
    ['scorm12', 'a course that never resumes', false, '', ''],
    ['scorm12', 'a completed resuming course', true, 'completed', ''],
    ['scorm2004', 'a resuming course not yet completed', true, '', 'suspend'],
    ['scorm2004', 'a course that never resumes', false, '', 'normal'],
    ['scorm2004', 'a completed resuming course', true, 'completed', 'normal'],
  ] as const)('%s: %s exits with "%s"', (edition, _n, resumes, status, exit) => {
    const e = EDITIONS[edition];
    for (const end of ['checkpoint', 'terminate'] as const) {
      const api = fakeApi(e.legacy, status ? { [e.status]: status } : {});
      const adapter = e.create(
        api,
        () => 0,
        () => {},
      );
      adapter.initialize();
      adapter.setResumable(resumes);
      adapter[end]();
      expect(api.values[e.exit], end).toBe(exit);
    }
  });

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: a checkpoint writes exit and session time so far and commits, and the session goes on',
    (edition) => {
      const e = EDITIONS[edition];
      let t = 0;
      const api = fakeApi(e.legacy);
      const adapter = e.create(
        api,
        () => t,
        () => {},
      );
      adapter.initialize();
      t = 1500;
      adapter.checkpoint();
      expect(api.calls.slice(-3)).toEqual([
        `SetValue ${e.exit}=suspend`,
        `SetValue ${e.time}=${edition === 'scorm12' ? '0000:00:01.50' : 'PT0H0M1.50S'}`,
        'Commit',
      ]);
      adapter.setLocation('s2');
      expect(api.calls.at(-1)).toBe(
        `SetValue ${edition === 'scorm12' ? 'cmi.core.lesson_location' : 'cmi.location'}=s2`,
      );
      t = 4000;
      adapter.terminate();
      expect(api.calls.slice(-4)).toEqual([
        `SetValue ${e.exit}=suspend`,
        `SetValue ${e.time}=${edition === 'scorm12' ? '0000:00:04.00' : 'PT0H0M4.00S'}`,
        'Commit',
        'Finish',
      ]);
      const count = api.calls.length;
      adapter.checkpoint();
      expect(api.calls).toHaveLength(count);
    },
  );

  it('writes no exit or time at a checkpoint of a review session, and still commits', () => {
    const api = fakeApi(true, { 'cmi.core.lesson_mode': 'review' });
    const adapter = createScorm12Adapter(
      api,
      () => 0,
      () => {},
    );
    adapter.initialize();
    adapter.checkpoint();
    expect(sets(api)).toEqual([]);
    expect(api.calls.at(-1)).toBe('Commit');
  });
});
