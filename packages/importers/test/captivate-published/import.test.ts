import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importPublishedCaptivate } from '../../src/captivate/published/import.js';
import { paintOf } from '../../src/captivate/published/objects.js';
import { parseScript } from '../../src/captivate/published/script-forms.js';
import { inferAnswerKey } from '../../src/captivate/published/assessment.js';
import { sidecarRefusal } from '../../src/captivate/published/metadata.js';
import { importCourseFile } from '../../src/course/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { memoryReader } from '../helpers/memory-reader.js';
import { buildZip } from '../helpers/zip.js';
import { award, captivateFiles, cpm, newerScript, v11Item, type PackageOptions } from './package.js';

type Json = Record<string, any>;

async function run(options: PackageOptions) {
  const result = await importPublishedCaptivate(memoryReader(captivateFiles(options)));
  expect(validateDocument(result.document).valid).toBe(true);
  return { ...result, doc: result.document as Json };
}

const messages = (doc: Json) => ((doc.omissions ?? []) as Json[]).map((o) => o.message as string);

const V11_SCRIPT = cpm(
  [
    `Slide1:{lb:'Welcome',id:101,si:[{n:'Title_1',t:589},{n:'Box_1',t:612},{n:'Go_1',t:13},{n:'Thin_1',t:612},{n:'Pic_1',t:15}],v:true,bc:'#ffffff'}`,
    `Slide1c:{b:[0,0,1024,627],ip:'dr/bg1.png',dn:'Slide1'}`,
    v11Item(
      'Title_1',
      `type:589,apsn:'Slide1',vt:'<div style="text-align:center;"><span style="color:#112233;font-size:24px;font-family:\\'Tahoma regular\\',Tahoma;font-weight:bold;">Hello &amp; welcome</span></div>'`,
      `[10,10,410,60]`,
    ),
    v11Item(
      'Box_1',
      `type:612,apsn:'Slide1',stl:[{stn:'Normal'},{stn:'Rollover'},{stn:'Custom look'}]`,
      `[20,100,220,200],bc:'#ff0000',fa:50,sc:'#000000',sw:2`,
    ),
    v11Item(
      'Go_1',
      `type:13,apsn:'Slide1',oca:'cp.goToSlide(2, 202);cp.hide("Box_1");',ofa:'cpCmndResume = 1;'`,
      `[300,300,400,350]`,
    ),
    v11Item('Thin_1', `type:612,apsn:'Slide1',vt:'<p>Narrow caption</p>'`, `[10,10,11,50]`),
    v11Item('Pic_1', `type:15,apsn:'Slide1'`, `[500,100,700,300],ip:'dr/pic.png',visible:0`),
    `Go_1ClkAd:{src:'ar/Mouse.mp3',du:182}`,
    `Slide2:{lb:'Second',id:202,si:[{n:'Back_1',t:177}],v:true,bc:'#eeeeee'}`,
    `Slide2c:{b:[0,0,0,0],dn:'Slide2'}`,
    v11Item('Back_1', `type:177,apsn:'Slide2',oca:'cp.jumpToPreviousSlide();'`, `[10,500,110,560],bc:'#336699'`),
    `Slide9:{lb:'',id:909,v:false,bc:'#ffffff'}`,
  ].join(','),
);

describe('published Captivate, version 11', () => {
  it('reads a package with both scripts and major version 11 as version 11 on a fixed canvas', async () => {
    const { doc } = await run({
      scripts: ['CPM.js', 'project.js'],
      script: V11_SCRIPT,
      files: { 'dr/bg1.png': 'x', 'dr/pic.png': 'x' },
    });
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 1024, height: 627 });
    expect(doc.source).toMatchObject({
      format: 'captivateClassic',
      exportVariant: 'v11-cpm',
      applicationVersion: '11.5.5',
    });
    expect(doc.slides.map((s: Json) => s.layout)).toEqual(['fixed', 'fixed']);
    expect(doc.slides[0].background.fill).toMatchObject({ type: 'image' });
    expect(doc.slides[1].background).toEqual({ fill: { type: 'solid', color: '#eeeeee' } });
  });

  it('places items by their boxes, styles caption text and leaves a degenerate box out with a finding', async () => {
    const { doc, textRuns } = await run({ script: V11_SCRIPT, files: { 'dr/pic.png': 'x' } });
    const objects: Json[] = doc.slides[0].objects;
    expect(objects.map((o) => o.name)).toEqual(['Title_1', 'Box_1', 'Go_1', 'Pic_1']);
    const title = objects[0]!;
    expect(title.type).toBe('text');
    expect(title.bounds).toEqual({ x: 10, y: 10, width: 400, height: 50 });
    expect(title.text.plain).toBe('Hello & welcome');
    expect(title.text.paragraphs[0]).toEqual({
      runs: [
        {
          text: 'Hello & welcome',
          style: { color: '#112233', fontSizePt: 24, fontFamily: 'Tahoma regular', bold: true },
        },
      ],
      align: 'center',
    });
    expect(messages(doc)).toContain(
      'Captivate item "Thin_1" on fixed slide "Slide1" has a missing or degenerate coordinate box ([10,10,11,50]) and could not be placed.',
    );
    expect(objects[3]).toMatchObject({
      type: 'image',
      bounds: { x: 500, y: 100, width: 200, height: 200 },
      initiallyHidden: true,
    });
    expect(objects[0]!.initiallyHidden).toBeUndefined();
    expect(objects[2]).toMatchObject({ type: 'shape', nativeKind: 'clickBox' });
    // The caption of the unplaced item is named by the finding, not lost.
    expect(textRuns.lost).toBe(0);
    expect(textRuns.kept).toBe(1);
    expect(textRuns.named).toBe(1);
  });

  it('turns a fill alpha of 50 on pure red into "#ff000080" with opacity 0.5', async () => {
    expect(paintOf({ key: 'x', fields: new Map(), backgroundColor: '#ff0000', fillAlpha: 50 })).toMatchObject({
      fill: { type: 'solid', color: '#ff000080' },
      opacity: 0.5,
    });
    expect(paintOf({ key: 'x', fields: new Map(), backgroundColor: '#ff0000', fillAlpha: 0 })).toMatchObject({
      fill: { type: 'none' },
      opacity: 0,
    });
    const { doc } = await run({ script: V11_SCRIPT });
    const box = doc.slides[0].objects[1];
    expect(box.shape).toMatchObject({
      fill: { type: 'solid', color: '#ff000080' },
      stroke: { widthPx: 2, color: '#000000' },
    });
    expect(box.opacity).toBeUndefined();
    expect(box.states.map((s: Json) => [s.name, s.builtIn ?? null, s.isDefault ?? false])).toEqual([
      ['Normal', 'normal', true],
      ['Rollover', 'hover', false],
      ['Custom look', null, false],
    ]);
    expect(box.initialState).toBe('Normal');
  });

  it('never makes the mouse click sound an asset, and marks media that are not in the package missing', async () => {
    const { doc } = await run({ script: V11_SCRIPT, files: { 'dr/bg1.png': 'x' } });
    const uris = doc.assets.map((a: Json) => [a.uri, a.availability]);
    expect(uris).toEqual([
      ['dr/bg1.png', 'present'],
      ['dr/pic.png', 'missing'],
    ]);
    expect(messages(doc)).toContain(
      "Captivate's built-in mouse click sound (ar/Mouse.mp3) was not imported: the file belongs to Captivate, not to the course, so mouse click sounds do not play.",
    );
  });

  it('turns a click script into goToSlide then hideObject, and a failure continue into no trigger', async () => {
    const { doc } = await run({ script: V11_SCRIPT });
    const [first, second] = doc.slides;
    const click = first.triggers.find((t: Json) => t.event.type === 'click');
    const box = first.objects[1];
    expect(click.event).toEqual({ type: 'click', objectId: first.objects[2].id, nativeEvent: 'oca' });
    expect(click.actions.map((a: Json) => a.type)).toEqual(['goToSlide', 'hideObject']);
    expect(click.actions[0].slideId).toBe(second.id);
    expect(click.actions[1].objectId).toBe(box.id);
    expect(first.triggers).toHaveLength(1);
    expect(first.vendorExtensions.captivate.continueActions).toEqual([
      { itemId: 'Go_1', rawEvent: 'ofa', rawScript: 'cpCmndResume = 1;' },
    ]);
    expect(doc.vendorExtensions.captivate.navigationEdges).toEqual([
      { from: first.id, to: second.id, kind: 'jump' },
      { from: second.id, to: first.id, kind: 'prev' },
    ]);
  });

  it('leaves an unlisted hidden stub slide out and says so', async () => {
    const { doc } = await run({ script: V11_SCRIPT });
    expect(doc.slides).toHaveLength(2);
    expect(messages(doc)).toContain(
      'Unlisted Captivate slide stub "Slide9" (v:false, b:[0,0,0,0], no items or label, not in project.txt slideOrder) was omitted from slides[].',
    );
  });

  it('keeps an unlisted hidden slide that some item names, among stubs left out', async () => {
    const script = cpm(
      [
        `Slide1:{lb:'One',id:1,si:[]}`,
        `Slide7:{v:false}`,
        `Slide8:{v:false}`,
        v11Item('Cap_8', `type:589,apsn:'Slide8',vt:'<p>Kept caption</p>'`, '[10,10,200,50]'),
        `Slide9:{v:false}`,
      ].join(','),
    );
    const { doc } = await run({ script, slides: ['Slide1'] });
    expect(doc.slides.map((s: Json) => s.sourceRef.id)).toEqual(['Slide1', 'Slide8']);
    expect(messages(doc).filter((m) => m.startsWith('Unlisted Captivate slide stub'))).toEqual([
      'Unlisted Captivate slide stub "Slide7" (v:false, b:[0,0,0,0], no items or label, not in project.txt slideOrder) was omitted from slides[].',
      'Unlisted Captivate slide stub "Slide9" (v:false, b:[0,0,0,0], no items or label, not in project.txt slideOrder) was omitted from slides[].',
    ]);
  });

  it('accounts for every native item and slide of the fixture', async () => {
    const { doc } = await run({ script: V11_SCRIPT });
    expect(
      unaccountedNativeIds(doc, [
        'Slide1',
        'Slide2',
        'Slide9',
        'Title_1',
        'Box_1',
        'Go_1',
        'Thin_1',
        'Pic_1',
        'Back_1',
      ]),
    ).toEqual([]);
  });

  it('reports version-11 quiz reporting as not importable', async () => {
    const { doc } = await run({
      script: V11_SCRIPT,
      contentReporting: { CCCriteria: 'quiz', CCData: { quizData: 'quiz_passed' } },
    });
    expect(messages(doc)).toContain(
      'Captivate 11.x (v11) package configures quiz reporting (contentReporting.CCCriteria = "quiz"), but the v11 quiz model is not declarative data and cannot be imported.',
    );
    expect(doc.tracking.completion).toEqual({ criterion: 'other', nativeCriterion: 'quiz' });
    expect(messages(doc)).toContain(
      "project.txt specifies quiz completion (quiz), but no declarative quiz was extracted to bind completion.quizId; recorded with criterion 'other' and nativeCriterion 'quiz'.",
    );
  });

  it('keeps the words of items published as pictures from their accessibility text', async () => {
    const script = cpm(
      [
        `Slide1:{lb:'Coins',id:101,si:[{n:'Shape_1',t:612},{n:'Cap_1',t:19},{n:'Pic_1',t:15},{n:'Lost_1',t:612}],v:true}`,
        v11Item(
          'Shape_1',
          `type:612,apsn:'Slide1'`,
          `[10,10,410,60],ip:'dr/Shape_1.png',accstr:'Counting Coins: Pennies! ',bc:'#ff9e9c'`,
        ),
        v11Item(
          'Cap_1',
          `type:19,apsn:'Slide1',vt:'<p>Caption words</p>'`,
          `[10,100,410,160],ip:'dr/Cap_1.png',accstr:'Caption words'`,
        ),
        v11Item('Pic_1', `type:15,apsn:'Slide1'`, `[500,100,700,300],ip:'dr/pic.png',accstr:'A jar of coins'`),
        v11Item('Lost_1', `type:612,apsn:'Slide1'`, `[5,5,5,5],ip:'dr/Lost_1.png',accstr:'Never placed'`),
      ].join(','),
    );
    const files = { 'dr/Shape_1.png': 'x', 'dr/Cap_1.png': 'x', 'dr/pic.png': 'x', 'dr/Lost_1.png': 'x' };
    const { doc, textRuns } = await run({ script, files, slides: ['Slide1'] });
    const [shape, caption, picture] = doc.slides[0].objects as Json[];
    expect(shape).toMatchObject({
      type: 'shape',
      text: { plain: 'Counting Coins: Pennies!' },
      accessibility: { altText: 'Counting Coins: Pennies!' },
      shape: { fill: { type: 'solid', color: '#ff9e9c' } },
    });
    // Caption HTML wins over the accessibility text; an image keeps it as its alternative text.
    expect(caption!.text.plain).toBe('Caption words');
    expect(picture).toMatchObject({ type: 'image', accessibility: { altText: 'A jar of coins' } });
    expect(picture!.text).toBeUndefined();
    const drawn = messages(doc).filter((m) => m.includes('published as a picture'));
    expect(drawn).toEqual([
      'Captivate item "Shape_1" was published as a picture (dr/Shape_1.png) with its text drawn in; the text was taken from its accessibility text and its font, size and placement are not carried over.',
    ]);
    expect(textRuns).toMatchObject({ lost: 0, named: 1 });
    expect(textRuns!.kept).toBeGreaterThanOrEqual(3);
  });
});

describe('script forms', () => {
  it.each([
    ['cp.goToSlide(3, 4567);', [{ kind: 'goToSlide', uid: '4567' }]],
    ['cp.goToSlide(4567);', [{ kind: 'goToSlide', uid: '4567' }]],
    ['cpCmndGotoSlideByUIDAndResume = 25471;', [{ kind: 'goToSlide', uid: '25471' }]],
    ['cp.jumpToNextSlide();', [{ kind: 'next' }]],
    ['cpCmndPrevious = 1;', [{ kind: 'previous' }]],
    ['cp.jumpToLastVisitedSlide();', [{ kind: 'lastVisited' }]],
    ['cpCmndExit = 1;', [{ kind: 'exit' }]],
    ['cp.actionChoiceContinueMovie();', [{ kind: 'continue' }]],
    ['continue', [{ kind: 'continue' }]],
    [
      "cp.openURL('https://example.org/a', '_blank');",
      [{ kind: 'openUrl', url: 'https://example.org/a', window: '_blank' }],
    ],
    ['cp.assignVariable("v_score", "x", "5");', [{ kind: 'assignVariable', name: 'v_score', value: '5' }]],
    ['cp.show(["A","B"]);', [{ kind: 'show', names: ['A', 'B'] }]],
    ['cp.hide("C");', [{ kind: 'hide', names: ['C'] }]],
    ['cp.delayNextActionsBy(1.5);', [{ kind: 'delay', value: '1.5' }]],
    [
      'cp.flyAway(1);cp.flyAway(2);cpCmndVolume = 50;',
      [
        { kind: 'unknown', name: 'cp.flyAway' },
        { kind: 'unknown', name: 'cpCmndVolume' },
      ],
    ],
    ['window.location = x;', [{ kind: 'unknown', name: 'cp.unparsedScript' }]],
  ])('%s', (script, expected) => {
    expect(parseScript(script)).toMatchObject(expected);
  });

  it('orders the forms by where they stand in the script', () => {
    expect(parseScript('cp.hide("A");cp.jumpToNextSlide();cp.show("B");').map((a) => a.kind)).toEqual([
      'hide',
      'next',
      'show',
    ]);
  });
});

const unmappedScripts = cpm(
  [
    `Slide1:{lb:'One',id:1,si:[{n:'B_1',t:177},{n:'B_2',t:177},{n:'B_3',t:177}]}`,
    v11Item('B_1', `type:177,apsn:'Slide1',oca:'cp.openURL(\\'javascript:alert(1)\\');'`, `[0,0,50,50]`),
    v11Item('B_2', `type:177,apsn:'Slide1',oca:'doSomething();'`, `[60,0,110,50]`),
    v11Item(
      'B_3',
      `type:177,apsn:'Slide1',oca:'cp.assignVariable("v_x", "a", "b");cp.hide("Nobody");'`,
      `[120,0,170,50]`,
    ),
    `v1:{vid:1,name:'v_x',vv:'0',vvt:0},var2:{vid:2,name:'big',vv:1e999,vvt:0},var3:{name:'cpInfoCurrentSlide',vv:'x',vvt:0}`,
  ].join(','),
);

describe('scripts that are not carried over', () => {
  it('keeps each in place as an unmapped action with its message', async () => {
    const { doc } = await run({ script: unmappedScripts, slides: ['Slide1'] });
    const triggers: Json[] = doc.slides[0].triggers;
    expect(triggers.map((t) => t.actions.map((a: Json) => a.type))).toEqual([
      ['unmapped'],
      ['unmapped'],
      ['unmapped', 'unmapped'],
    ]);
    expect(triggers[1]!.actions[0]).toMatchObject({ nativeKind: 'cp.unparsedScript', description: 'doSomething();' });
    const text = messages(doc);
    expect(text.some((m) => m.startsWith('Captivate cp.openURL() on item "B_1" (oca) was not imported. '))).toBe(true);
    expect(text).toContain('Captivate action "cp.unparsedScript" on item "B_2" (oca) is not mapped to a ZOZ action.');
    expect(text).toContain(
      'Captivate cp.hide("Nobody") on item "B_3" (oca) targets "Nobody", which is not a positioned SlideObject on slide "Slide1".',
    );
    // "v1" is not a var<n> key, so v_x is not declared.
    expect(text).toContain(
      'Captivate assignVariable target "v_x" on item "B_3" (oca) does not match any declared variable in variables[].',
    );
  });

  it('reads variables with strict literals: 1e999 is no number', async () => {
    const { doc } = await run({ script: unmappedScripts, slides: ['Slide1'] });
    expect(doc.variables.map((v: Json) => [v.name, v.kind, v.defaultValue ?? null])).toEqual([
      ['cpInfoCurrentSlide', 'system', null],
    ]);
    const text = messages(doc);
    expect(text.some((m) => m.startsWith('Captivate user variable has an unreadable number default'))).toBe(true);
    expect(text).toContain(
      'Captivate variable default is not a complete valid number literal. Its raw value is retained and no default value is imported.',
    );
  });
});

describe('bad packages', () => {
  it.each([
    ['not JSON', '{"metadata": nope', 'captivate:project.txt failed to parse project.txt: '],
    ['UTF-16', '\ufffd\ufffd{\u0000"\u0000', 'captivate:project.txt failed to parse project.txt: '],
    [
      'nested too deep',
      `${'['.repeat(100_000)}${']'.repeat(100_000)}`,
      'captivate:project.txt failed to parse project.txt: ',
    ],
  ])('project.txt %s: a finding, and the import goes on from the script', async (_, project, start) => {
    const { doc } = await run({ project, script: V11_SCRIPT });
    expect(messages(doc).some((m) => m.startsWith(start))).toBe(true);
    expect(doc.slides.length).toBeGreaterThan(1);
  });

  it('reads a default of a million digits by the strict literal rule, and long word runs once', async () => {
    const script = cpm(
      [
        `Slide1:{lb:'One',id:1,si:[]}`,
        `var1:{vid:1,name:'big',vv:${'9'.repeat(1_000_000)},vvt:0}`,
        `k${'a'.repeat(1_000_000)}:{type:1}`,
      ].join(','),
    );
    const { doc } = await run({ script, slides: ['Slide1'] });
    expect(doc.variables).toBeUndefined();
    expect(
      messages(doc).filter((m) =>
        m.startsWith(
          'Captivate user variable has an unreadable number default and cannot be modelled without inventing a value.',
        ),
      ),
    ).toHaveLength(1);
  });

  it('never reads media outside the package', async () => {
    const script = cpm(
      [
        `Slide1:{lb:'One',id:1,si:[{n:'I_1',t:15},{n:'I_2',t:15},{n:'I_3',t:15}]}`,
        v11Item('I_1', `type:15,apsn:'Slide1'`, `[0,0,50,50],ip:'dr/../x.png'`),
        v11Item('I_2', `type:15,apsn:'Slide1',img:'/etc/passwd'`, `[0,0,50,50],ip:'dr/%2e%2e/x.png'`),
      ].join(','),
    );
    const { doc } = await run({ script, slides: ['Slide1'], files: { 'x.png': 'outside' } });
    expect(doc.assets.every((a: Json) => a.availability === 'missing')).toBe(true);
  });

  it.each([
    ['../x.xml', 'LOM sidecar cannot escape the package root'],
    ['/x.xml', 'LOM sidecar must be an internal package path'],
    ['http://x/y.xml', 'LOM sidecar must be an internal package path'],
    ['a?b.xml', 'LOM sidecar must be an internal package path'],
    ['meta/lom.xml', undefined],
  ])('LOM sidecar %s', async (path, refusal) => {
    expect(sidecarRefusal(path)).toBe(refusal);
  });

  it('reads the manifest when its sidecar is refused', async () => {
    const manifest = `<?xml version="1.0"?><manifest identifier="MANIFEST-1" xmlns:adlcp="x"><metadata><schema>ADL SCORM</schema><adlcp:location>../x.xml</adlcp:location></metadata><organizations default="o"><organization identifier="o"><title>Org title</title><item identifier="i1" identifierref="r1"><title>Item</title></item></organization></organizations><resources><resource identifier="r1" adlcp:scormtype="sco" href="index.html"/></resources></manifest>`;
    const { doc } = await run({ script: V11_SCRIPT, files: { 'imsmanifest.xml': manifest } });
    expect(messages(doc)).toContain('Captivate LOM sidecar was not read: LOM sidecar cannot escape the package root');
    expect(doc.tracking.packageIdentifier).toBe('MANIFEST-1');
  });

  it('reads a package with no content script from project.txt alone, with a placeholder slide', async () => {
    const { doc } = await run({ scripts: [], slides: [] });
    expect(messages(doc)).toContain(
      'captivate:content-js No Captivate content JS (assets/js/project.js or assets/js/CPM.js) found; only project.txt metadata extracted.',
    );
    expect(doc.slides).toHaveLength(1);
  });
});

describe('newer packages', () => {
  const OPTIONS = '[{"text":"Red","optionId":"a"},{"text":"Blue","optionId":"b"}]';

  it('scores a radio question from its option scripts: awards 0 and 10 make the second correct', async () => {
    expect(inferAnswerKey(['x("var7",0,0)'], 2)).toBeUndefined();
    const { doc } = await run({
      version: '12.3.0',
      scripts: ['project.js'],
      slides: ['Slide10'],
      script: newerScript(OPTIONS, [award(0), award(10)]),
      contentReporting: { CCCriteria: 'quiz', CCData: 80 },
    });
    expect(doc.canvas).toEqual({ layout: 'flow', width: 1024, height: 627 });
    expect(doc.source).toMatchObject({ format: 'captivateModern', exportVariant: 'newui-project-js' });
    const [q] = doc.questions;
    expect(q).toMatchObject({
      type: 'multiple_choice',
      answerKeyStatus: 'inferred',
      prompt: { plain: 'Pick the colour' },
    });
    expect(q.correctChoiceId).toBe(q.choices[1].id);
    expect(q.choices.map((c: Json) => c.content.plain)).toEqual(['Red', 'Blue']);
    expect(doc.slides[0]).toMatchObject({ kind: 'question', questionId: q.id });
    expect(doc.quizzes[0]).toMatchObject({
      title: 'Sample course Quiz',
      passingScore: { percent: 80 },
      questionIds: [q.id],
    });
    expect(doc.tracking.completion).toMatchObject({ criterion: 'quizPassed', quizId: doc.quizzes[0].id });
    expect(doc.theme).toEqual({ fontFamilies: [{ family: 'Lato' }, { family: 'Open Sans' }] });
  });

  it('reads project.js without CPM.js at major version 11 as newer, recorded as Classic v11-cpm', async () => {
    const { doc } = await run({
      version: '11.8.1',
      scripts: ['project.js'],
      slides: ['Slide10'],
      script: newerScript(OPTIONS, [award(0), award(10)]),
    });
    expect(doc.canvas.layout).toBe('flow');
    expect(doc.slides[0].layout).toBe('blocks');
    expect(doc.source).toMatchObject({ format: 'captivateClassic', exportVariant: 'v11-cpm' });
  });

  it('drops radio items on no slide with one course-level finding, however many there are', async () => {
    const script = `cp.model.data = {${Array.from({ length: 20_000 }, (_, i) => `r${i}: { tag: 'slide-item-radio', os0: 'x' }`).join(',')}};`;
    const { doc } = await run({ version: '12.3.0', scripts: ['project.js'], slides: [], script });
    expect(doc.questions).toBeUndefined();
    const dropped = (doc.omissions as Json[]).filter((o) => o.message.includes('could not be attributed to any slide'));
    expect(dropped).toEqual([
      expect.objectContaining({
        path: '',
        reason: 'invalidSource',
        message: '20000 Captivate 12.x radio question(s) could not be attributed to any slide and were dropped.',
      }),
    ]);
  });

  it('leaves the key unresolved when no script awards points', async () => {
    const { doc } = await run({
      version: '12.3.0',
      scripts: ['project.js'],
      slides: ['Slide10'],
      script: newerScript(OPTIONS, ['cp.jumpToNextSlide();', 'cp.jumpToNextSlide();']),
    });
    expect(doc.questions[0]).toMatchObject({ type: 'multiple_choice', answerKeyStatus: 'unresolved' });
    expect(doc.quizzes).toBeUndefined();
    expect(messages(doc).some((m) => m.includes('declares no explicit quiz passing threshold'))).toBe(true);
  });
});

describe('tracking completion', () => {
  it.each([
    [
      { CCCriteria: 'view', CCData: 80 },
      { criterion: 'slidesViewed', nativeCriterion: 'view', slidesViewedPercent: 80 },
    ],
    [
      { CCCriteria: 'view', CCData: 120 },
      { criterion: 'slidesViewed', nativeCriterion: 'view', slidesViewedCount: 120 },
    ],
    [{ CCCriteria: 'launch_content' }, { criterion: 'other', nativeCriterion: 'launch_content' }],
  ])('%j', async (contentReporting, completion) => {
    const { doc } = await run({ script: V11_SCRIPT, contentReporting });
    expect(doc.tracking.completion).toEqual(completion);
  });
});

describe('through the import pipeline', () => {
  it('converts a zipped package through the dispatch entry', async () => {
    const files = captivateFiles({ script: V11_SCRIPT });
    const zip = buildZip(Object.entries(files).map(([name, data]) => ({ name, data })));
    const result = await importCourseFile(zip, { fileName: 'course.zip' });
    const doc = result.document as Json;
    expect(doc.source.format).toBe('captivateClassic');
    expect(doc.slides).toHaveLength(2);
  });
});
