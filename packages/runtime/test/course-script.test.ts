import { afterEach, describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type Player, type PlayerEvent } from '../src/session';
import { createPlayerCourseJs } from '../src/script/compat';
import { createResolver, BUILT_IN_PROFILES } from '../src/profiles/profiles';
import { createVariableStore } from '../src/engine/variables';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';

const players: Player[] = [];
afterEach(() => {
  for (const p of players.splice(0)) p.dispose();
  document.body.innerHTML = '';
});

const variable = (name: string, type: string, defaultValue: unknown) => ({
  id: `v-${name}`,
  name,
  type,
  kind: 'user',
  defaultValue,
});

/** A course whose buttons run0, run1 … each run one of the scripts. */
function scriptCourse(scripts: string[], extra: Partial<CourseDocument> = {}): CourseDocument {
  return {
    id: 'scripts',
    canvas: { width: 800, height: 600 },
    variables: [
      variable('out', 'text', ''),
      variable('clicks', 'number', 0),
      variable('score', 'number', 1),
      variable('seen', 'number', 0),
      variable('name', 'text', 'n'),
    ],
    slides: [
      {
        id: 'a',
        title: 'First',
        objects: [
          { id: 'hero', type: 'image', scriptName: 'HeroImage', bounds: { x: 10, y: 20, width: 100, height: 50 } },
          {
            id: 'label',
            type: 'text',
            scriptName: 'Label',
            bounds: { x: 0, y: 100, width: 200, height: 40 },
            text: { plain: 'Hello' },
          },
          { id: 'loose', type: 'group', scriptName: 'Loose', children: [] },
          ...scripts.map((_, i) => ({
            id: `run${i}`,
            type: 'button',
            bounds: { x: 0, y: 200 + i * 30, width: 80, height: 24 },
            text: { plain: `Run ${i}` },
          })),
        ],
        layers: [{ id: 'tips', name: 'Tips', objects: [] }],
        triggers: scripts.map((code, i) => ({
          id: `t${i}`,
          event: { type: 'click', objectId: `run${i}` },
          actions: [{ type: 'executeJavaScript', code }],
        })),
      },
      { id: 'b', title: 'Second', objects: [] },
    ],
    ...extra,
  } as unknown as CourseDocument;
}

function play(doc: CourseDocument, opts: Record<string, unknown> = {}) {
  const host = document.createElement('div');
  host.id = 'player-host';
  document.body.append(host);
  const player = createPlayer({ document: doc as unknown as CommonCourse, clock: fakeClock(), ...opts });
  players.push(player);
  player.mount(host);
  const run = (i = 0) => player.fire({ type: 'click', objectId: `run${i}` });
  const value = (name: string) => player.getVariable(`v-${name}`);
  const events = (pred: (e: PlayerEvent) => boolean) => player.events.filter(pred);
  const skipped = (problem?: string) =>
    events((e) => e.type === 'actionSkipped' && (problem === undefined || (e.detail as any)?.problem === problem));
  return { player, host, run, value, events, skipped };
}

const detailOf = (e: PlayerEvent) => e.detail as Record<string, unknown>;

describe('course scripts: variables by name', () => {
  it('reports an unknown variable once however often the script runs, and reads known ones', () => {
    const p = play(
      scriptCourse(["GetPlayer().SetVar('missing', 1); GetPlayer().SetVar('out', 'v' + GetPlayer().GetVar('score'));"]),
    );
    for (let i = 0; i < 3; i++) p.run();
    const unknown = p.skipped('unknownVariable');
    expect(unknown).toHaveLength(1);
    expect(unknown[0]).toMatchObject({ action: 'GetPlayer.SetVar', reason: 'invalid', triggerId: 't0', slideId: 'a' });
    expect(detailOf(unknown[0]!).name).toBe('missing');
    expect(p.value('out')).toBe('v1');
    expect(p.events((e) => e.type === 'actionExecuted' && e.action === 'executeJavaScript')).toHaveLength(3);
  });

  it.each([
    ['an empty name', "cpAPIInterface.getVariableValue('')", 'cpAPIInterface.getVariableValue', ''],
    ['a number', 'course.variables.get(7)', 'course.variables.get', '7'],
    [
      'a long name, cut',
      `cp.vm.setVariableValue('${'x'.repeat(200)}', 1)`,
      'cp.vm.setVariableValue',
      `${'x'.repeat(128)}…`,
    ],
  ])('refuses %s on every surface', (_n, code, action, shown) => {
    const p = play(scriptCourse([code]));
    p.run();
    const [e] = p.skipped('unknownVariable');
    expect(e).toMatchObject({ action });
    expect(detailOf(e!).name).toBe(shown);
  });

  it('lets triggers react to a write made from a click handler, outside any trigger', () => {
    const doc = scriptCourse([
      "course.object('HeroImage').on('click', function () { GetPlayer().SetVar('clicks', GetPlayer().GetVar('clicks') + 1); });",
    ]);
    doc.slides[0]!.triggers!.push({
      id: 'counted',
      event: { type: 'variableChanged', variableId: 'v-clicks' },
      actions: [{ type: 'setVariable', variableId: 'v-out', operator: 'assign', value: { literal: 'seen' } }],
    } as any);
    const p = play(doc);
    p.run();
    p.player.fire({ type: 'click', objectId: 'hero' });
    expect(p.value('clicks')).toBe(1);
    expect(p.value('out')).toBe('seen');
  });
});

describe('course scripts: traps and the document shim', () => {
  it('absorbs steps into other players and reports only the first step, on every run', () => {
    const code =
      "var s = DS.presentation.slides; DS.getCurrent().foo(); _player(); var t = String(cp.x) + Number(DS); cp.vm.getVariableValue('score'); cpAPIInterface.nope = 1; GetPlayer().SetVar('out', 'ok' + t);";
    const p = play(scriptCourse([code]));
    p.run();
    p.run();
    const targets = p.events((e) => e.action === 'executeJavaScript.playerInternals').map((e) => detailOf(e).target);
    const once = ['DS.presentation', 'DS.getCurrent', '_player()', 'cp.x', 'cpAPIInterface.nope'];
    expect(targets).toEqual([...once, ...once]);
    expect(p.value('out')).toBe('ok0');
    expect(p.events((e) => e.type === 'actionFailed')).toEqual([]);
  });

  it('reports unknown methods of the player shims once each and answers with nothing', () => {
    const p = play(
      scriptCourse(["var r = GetPlayer().GetVarX('a'); cpAPIInterface.play(); GetPlayer().SetVar('out', String(r));"]),
    );
    p.run();
    p.run();
    const methods = p.skipped('unknownMethod').map((e) => [e.action, detailOf(e).method]);
    expect(methods).toEqual([
      ['GetPlayer', 'GetVarX'],
      ['cpAPIInterface', 'play'],
    ]);
    expect(p.value('out')).toBe('undefined');
  });

  it.each([
    ["document.getElementById('slide')", 'document.getElementById(slide)', 'null'],
    ["document.querySelector('div > #story_content .x')", 'document.querySelector(div > #story_content .x)', 'null'],
    ["document.querySelectorAll('.cp-frameset').length", 'document.querySelectorAll(.cp-frameset)', '0'],
    ["document.getElementById('player-host').id", null, 'player-host'],
    ["document.querySelectorAll('#slideshow').length", null, '0'],
  ])('looks up %s', (expr, target, result) => {
    const p = play(scriptCourse([`GetPlayer().SetVar('out', String(${expr}));`]));
    p.run();
    expect(p.value('out')).toBe(result);
    const reported = p.events((e) => e.action === 'executeJavaScript.playerInternals').map((e) => detailOf(e).target);
    expect(reported).toEqual(target ? [target] : []);
  });
});

describe('course scripts: globals and Captivate variables', () => {
  it('keeps new globals in the player, visible to later scripts and absent from the real window', () => {
    const p = play(
      scriptCourse([
        "myGlobal = 42; window.other = 'x'; self.third = 3;",
        "GetPlayer().SetVar('out', String(myGlobal) + other + third + (typeof notThere));",
      ]),
    );
    p.run(0);
    p.run(1);
    expect(p.value('out')).toBe('42x3undefined');
    for (const name of ['myGlobal', 'other', 'third']) expect(name in window).toBe(false);
  });

  it('in a Captivate course writes locals back, sees writes made during the script and reports a colliding name once', () => {
    const doc = scriptCourse(
      [
        "score = score + 5; cpAPIInterface.setVariableValue('clicks', 3);",
        "cpAPIInterface.setVariableValue('score', 10); seen = score; name = 'not a variable';",
      ],
      { source: { format: 'captivateClassic' } } as any,
    );
    doc.variables!.push(variable('clicks2', 'number', 0) as any);
    const p = play(doc);
    p.run(0);
    expect(p.value('score')).toBe(6);
    expect(p.value('clicks')).toBe(3);
    p.run(1);
    p.run(1);
    expect(p.value('seen')).toBe(10);
    expect(p.value('name')).toBe('n');
    const collisions = p.skipped('windowPropertyCollision');
    expect(collisions).toHaveLength(1);
    expect(collisions[0]).toMatchObject({ action: 'cpWindowVariable' });
    expect(detailOf(collisions[0]!).name).toBe('name');
    // Globals on the real window read and write the variables while the player is mounted.
    expect((window as any).score).toBe(10);
    (window as any).score = 12;
    expect(p.value('score')).toBe(12);
    expect(Object.keys(window)).not.toContain('score');
    p.player.dispose();
    expect('score' in window).toBe(false);
    expect('GetPlayer' in window).toBe(false);
  });

  it('leaves variables as globals out of a course from another tool', () => {
    const p = play(scriptCourse(['score = 99;']));
    p.run();
    expect(p.value('score')).toBe(1);
    expect('score' in window).toBe(false);
    expect(typeof (window as any).GetPlayer).toBe('function');
  });
});

describe('course scripts: the course interface', () => {
  it('reads overrides back as the player applies them', () => {
    const p = play(
      scriptCourse([
        "var h = course.object('HeroImage'); h.rotation = -90; h.opacity = 2; h.move(30, 40); h.width = 120; var l = course.object('Label'); l.text = 'Changed'; GetPlayer().SetVar('out', [h.rotation, h.opacity, h.x, h.y, h.width, h.height, l.text, h.text, course.object('Loose').x].join());",
      ]),
    );
    p.run();
    expect(p.value('out')).toBe('270,1,30,40,120,50,Changed,,NaN');
    const frame = p.host.querySelector<HTMLElement>('[data-ccf-object="hero"]')!;
    expect(frame.style.left).toBe('30px');
    expect(frame.style.width).toBe('120px');
    expect(p.host.querySelector('[data-ccf-object="label"]')!.textContent).toContain('Changed');
    // Overrides last until the slide changes.
    p.player.navigate({ kind: 'slide', slideId: 'b' });
    p.player.navigate({ kind: 'slide', slideId: 'a' });
    expect(p.host.querySelector<HTMLElement>('[data-ccf-object="hero"]')!.style.left).toBe('10px');
  });

  it.each([
    ["course.object('HeroImage').x = NaN", 'course.object.x', 'invalid', { problem: 'invalidValue', field: 'x' }],
    [
      "course.object('HeroImage').move(1, 'a')",
      'course.object.move',
      'invalid',
      { problem: 'invalidValue', field: 'y' },
    ],
    [
      "course.object('HeroImage').resize(-1, 10)",
      'course.object.resize',
      'invalid',
      { problem: 'invalidValue', field: 'size' },
    ],
    [
      "course.object('HeroImage').opacity = Infinity",
      'course.object.opacity',
      'invalid',
      { problem: 'invalidValue', field: 'opacity' },
    ],
    ["course.object('Loose').move(1, 2)", 'course.object.move', 'invalid', { problem: 'noBounds' }],
    [
      "course.object('HeroImage').text = 'x'",
      'course.object.text',
      'unsupported',
      { problem: 'noText', type: 'image' },
    ],
    ["course.object('Label').text = 5", 'course.object.text', 'invalid', { problem: 'invalidValue', field: 'text' }],
    [
      "course.object('HeroImage').on('hover', function () {})",
      'course.object.on',
      'unsupported',
      { problem: 'unsupportedEvent' },
    ],
    ["course.object('HeroImage').on('click', 3)", 'course.object.on', 'invalid', { problem: 'invalidHandler' }],
    ["course.goToSlide('nowhere')", 'course.goToSlide', 'invalid', { problem: 'unknownSlide' }],
  ])('refuses %s', (code, action, reason, detail) => {
    const p = play(scriptCourse([code]));
    p.run();
    const refused = p.events((e) => e.type === 'actionSkipped' && e.action === action);
    expect(refused).toHaveLength(1);
    expect(refused[0]).toMatchObject({ reason, triggerId: 't0', slideId: 'a', detail });
    expect(p.events((e) => e.action === 'executeJavaScript')[0]!.type).toBe('actionExecuted');
  });

  it('refuses the 33rd click handler and takes 32 again on a new visit', () => {
    const register =
      "for (var i = 0; i < 33; i++) course.object('HeroImage').on('click', function () { GetPlayer().SetVar('clicks', GetPlayer().GetVar('clicks') + 1); });";
    const p = play(scriptCourse([register]));
    p.run();
    const limits = () => p.skipped('handlerLimit');
    expect(limits()).toHaveLength(1);
    expect(detailOf(limits()[0]!).limit).toBe(32);
    p.player.fire({ type: 'click', objectId: 'hero' });
    expect(p.value('clicks')).toBe(32);
    p.player.navigate({ kind: 'slide', slideId: 'b' });
    p.player.navigate({ kind: 'slide', slideId: 'a' });
    p.player.fire({ type: 'click', objectId: 'hero' });
    expect(p.value('clicks')).toBe(32);
    p.run();
    expect(limits()).toHaveLength(2);
    p.player.fire({ type: 'click', objectId: 'hero' });
    expect(p.value('clicks')).toBe(64);
  });

  it('runs the other click handlers when one throws, and reports it', () => {
    const p = play(
      scriptCourse([
        "var h = course.object('HeroImage'); h.on('click', function () { throw new Error('boom'); }); var off = h.on('click', function () { GetPlayer().SetVar('clicks', 99); }); h.on('click', function () { GetPlayer().SetVar('out', 'after'); }); off();",
      ]),
    );
    p.run();
    p.player.fire({ type: 'click', objectId: 'hero' });
    expect(p.value('out')).toBe('after');
    expect(p.value('clicks')).toBe(0);
    expect(p.events((e) => e.type === 'actionFailed')).toMatchObject([{ action: 'course.object.on', error: 'boom' }]);
  });

  it.each([
    ["course.object('')", "course.object needs the script name of an object, for example course.object('HeroImage')."],
    [
      `course.object('${'n'.repeat(300)}')`,
      `No object with the script name '${'n'.repeat(128)}…' on this slide. Set a Script name in Design › Advanced.`,
    ],
    ['undefinedThing()', 'undefinedThing is not a function'],
  ])('reports a script that throws (%s) as failed and keeps playing', (code, message) => {
    const doc = scriptCourse([code]);
    doc.slides[0]!.triggers![0]!.actions.push({ type: 'nextSlide' } as any);
    const p = play(doc);
    p.run();
    expect(p.events((e) => e.type === 'actionFailed')).toMatchObject([{ action: 'executeJavaScript', error: message }]);
    expect(p.player.getState().currentSlideId).toBe('b');
  });

  it('describes slides, layers and objects and moves through them', () => {
    const p = play(
      scriptCourse([
        "var out = [course.apiVersion, course.status, course.slide.id, course.slide.index, course.slides.length, course.layers.length, course.objects({ type: ['image', 'text'] }).length, course.objects({ named: false }).length, course.objects({ layer: 'base', visible: true }).length, course.layer('Tips').visible, course.layer('nope')]; course.layer('Tips').show(); out.push(course.layer('tips').visible, course.object('HeroImage').layer, Object.isFrozen(course)); GetPlayer().SetVar('out', out.join('|'));",
        'course.next();',
      ]),
    );
    p.run(0);
    expect(p.value('out')).toBe('1|preview|a|0|2|1|2|2|5|false||true||true');
    expect(p.skipped('unknownLayer')).toHaveLength(1);
    expect(p.player.getState().openLayerIds).toEqual(['tips']);
    p.run(1);
    expect(p.player.getState().currentSlideId).toBe('b');
  });
});

describe('course scripts: where they may not run', () => {
  it.each([
    ['the editor page', { editorPage: true }, {}],
    ['a course that turns scripts off', {}, { player: { runCourseJavaScript: false } }],
  ])('skips scripts and installs no globals in %s', (_n, opts, extra) => {
    const code = "GetPlayer().SetVar('out', 'ran');";
    const p = play(scriptCourse([code], extra as any), opts);
    p.run();
    expect(p.value('out')).toBe('');
    expect(p.events((e) => e.action === 'executeJavaScript')).toMatchObject([
      { type: 'actionSkipped', reason: 'executeJavaScript', detail: { codeLength: code.length } },
    ]);
    expect('GetPlayer' in window).toBe(false);
    expect('cp' in window).toBe(false);
  });

  it('restores globals a page had before the player, in reverse order', () => {
    (window as any).cp = 'page';
    try {
      const p = play(scriptCourse([]));
      expect((window as any).cp).not.toBe('page');
      p.player.dispose();
      expect((window as any).cp).toBe('page');
    } finally {
      delete (window as any).cp;
    }
  });

  it('without a stage, course.object throws and other stage calls warn once per call', () => {
    const doc = scriptCourse([]);
    const resolver = createResolver(BUILT_IN_PROFILES.generic!);
    const events: any[] = [];
    const emit = (e: any) => events.push(e);
    const variables = createVariableStore(
      doc,
      resolver,
      emit,
      {
        currentSlideId: () => null,
        visitedSlideIds: () => [],
        now: () => 0,
        sessionStart: () => 0,
        sectionEnteredAt: () => 0,
        slideEnteredAt: () => 0,
      },
      () => 0,
    );
    const js = createPlayerCourseJs({ doc, resolver, emit, variables, stage: null, pass: () => undefined });
    expect(() => js.course.object('HeroImage')).toThrow('course.object is not available here: no slide is showing.');
    expect(js.course.objects()).toEqual([]);
    expect(js.course.objects({ type: 'image' })).toEqual([]);
    expect(js.course.layer('Tips')).toBeNull();
    expect(js.course.layers).toEqual([]);
    expect(js.course.slides.map((s: any) => s.id)).toEqual(['a', 'b']);
    js.course.variables.set('out', 'set');
    expect(variables.get('v-out')).toBe('set');
    expect(events.filter((e) => e.detail?.problem === 'noStage').map((e) => e.action)).toEqual([
      'course.objects',
      'course.layer',
      'course.layers',
    ]);
  });
});
