import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { readQtiQuestions, QtiImportError, zozId, type QtiReadResult } from '../src/index.js';
import { buildZip } from './helpers/zip.js';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/qti/${name}`, import.meta.url));
const enc = new TextEncoder();

type Q = Record<string, any>;
function byId(result: QtiReadResult, sourceId: string): { question: Q; losses: string[] } {
  const item = result.items.find((i) => i.sourceId === sourceId);
  if (!item) throw new Error(`no item ${sourceId}`);
  return {
    question: item.question as unknown as Q,
    losses: item.losses.map((l) => `${l.reason} ${l.path} ${l.message}`),
  };
}

async function qtiError(input: Uint8Array | string, fileName = 'item.xml'): Promise<QtiImportError> {
  try {
    await readQtiQuestions(typeof input === 'string' ? enc.encode(input) : input, { fileName });
  } catch (error) {
    if (error instanceof QtiImportError) return error;
    throw error;
  }
  throw new Error('read succeeded');
}

const v21 = (body: string, extra = '', decl = '') => `<?xml version="1.0"?>
<assessmentItem xmlns="http://www.imsglobal.org/xsd/imsqti_v2p1" identifier="i1" title="T" adaptive="false" timeDependent="false">
${decl}<itemBody>${body}</itemBody>${extra}</assessmentItem>`;

const choiceBody = `<choiceInteraction responseIdentifier="RESPONSE" maxChoices="1"><prompt>Pick one</prompt>
<simpleChoice identifier="A">Alpha</simpleChoice><simpleChoice identifier="B">Beta</simpleChoice></choiceInteraction>`;
const choiceDecl = `<responseDeclaration identifier="RESPONSE" cardinality="single" baseType="identifier"><correctResponse><value>A</value></correctResponse></responseDeclaration>`;

describe('QTI 1.2 bank', async () => {
  const result = await readQtiQuestions(fixture('bank-1p2.xml'), { fileName: 'banks/bank-1p2.xml' });

  it('reads every item of the file, refusing the hotspot', () => {
    expect(result).toMatchObject({ format: 'qti', version: '1.2', container: 'file', notes: [] });
    expect(result.items.map((i) => [i.sourceId, (i.question as unknown as Q).type])).toEqual([
      ['hardhat', 'multiple_choice'],
      ['tf1', 'true_false'],
      ['mr1', 'multiple_response'],
      ['fib1', 'fill_in_blank'],
      ['num1', 'numeric'],
      ['essay1', 'essay'],
      ['match1', 'matching'],
      ['html1', 'multiple_choice'],
    ]);
    expect(result.refusals).toEqual([
      {
        sourceId: 'hot1',
        part: 'bank-1p2.xml',
        reason: 'The item uses a hotspot (response_xy), which Pelmar does not import yet.',
      },
    ]);
  });

  it('builds a choice question with its key, points, feedback and kept feedback', () => {
    const { question: q, losses } = byId(result, 'hardhat');
    const item = result.items[0]!;
    // Ids carry the file, so another file's "hardhat" never collides with this one.
    expect(item.slideId).toBe(zozId({ kind: 'qti-slide', id: 'bank-1p2.xml#hardhat' }));
    expect(q.id).toBe(zozId({ kind: 'qti-item', id: 'bank-1p2.xml#hardhat' }));
    expect(q.sourceRef).toEqual({ id: 'hardhat', kind: 'qti-item', part: 'bank-1p2.xml' });
    expect(q.prompt).toEqual({ plain: 'When must you wear a hard hat?' });
    expect(q.scoring).toEqual({ mode: 'graded', correctPoints: 2 });
    expect(q.shuffle).toBe(true);
    expect(q.answerKeyStatus).toBeUndefined();
    const a = zozId({ kind: 'qti-choice', id: 'hardhat/a' });
    expect(q.correctChoiceId).toBe(a);
    expect(q.choices[0]).toEqual({
      id: a,
      content: { plain: 'Always on site' },
      sourceRef: { id: 'a', kind: 'choice' },
    });
    expect(q.choices[1].feedback).toEqual({ text: { plain: 'Rain is not the reason.' } });
    expect(q.feedback).toEqual({
      correct: { text: { plain: 'Yes, always.' } },
      incorrect: { text: { plain: 'Look again.' } },
    });
    expect(q.vendorExtensions).toEqual({ qti: { itemFeedback: [{ ident: 'general', text: 'Hats save lives.' }] } });
    expect(losses).toEqual([
      'unmapped /feedback One feedback message could not be tied to a right or wrong answer; it was kept with the question data but is not shown.',
    ]);
  });

  it('reads true/false, set, text, range, essay and matching keys', () => {
    expect(byId(result, 'tf1').question).toMatchObject({
      correctValue: true,
      trueLabel: { plain: 'Vrai' },
      falseLabel: { plain: 'Faux' },
    });
    expect(byId(result, 'mr1').question.correctChoiceIds).toEqual([
      zozId({ kind: 'qti-choice', id: 'mr1/two' }),
      zozId({ kind: 'qti-choice', id: 'mr1/three' }),
    ]);
    const fib = byId(result, 'fib1');
    expect(fib.question.acceptedAnswers).toEqual([{ text: 'Paris', caseSensitive: true }]);
    expect(fib.losses).toContain(
      'lossy /acceptedAnswers Answers matched by a pattern or part of a word were not imported; only exact answers were.',
    );
    expect(byId(result, 'num1').question.answer).toEqual({ min: 1, max: 10 });
    const essay = byId(result, 'essay1');
    expect(essay.question.scoring).toEqual({ mode: 'survey' });
    expect(essay.question.answerKeyStatus).toBeUndefined();
    const match = byId(result, 'match1');
    expect(match.question.sources.map((s: Q) => s.content.plain)).toEqual(['France', 'Germany']);
    expect(match.question.correctPairs).toEqual([
      {
        sourceId: zozId({ kind: 'qti-source', id: 'match1/fr' }),
        targetId: zozId({ kind: 'qti-target', id: 'match1/p' }),
      },
      {
        sourceId: zozId({ kind: 'qti-source', id: 'match1/de' }),
        targetId: zozId({ kind: 'qti-target', id: 'match1/b' }),
      },
    ]);
    expect(match.losses[0]).toMatch(/part marks for each right pair/);
  });

  it('strips HTML material, counting scripts, media and tables, and leaves a double key unresolved', () => {
    const { question: q, losses } = byId(result, 'html1');
    expect(q.prompt.plain).toBe('Which sign?\na b\nTom & Jerry …');
    expect(q.answerKeyStatus).toBe('unresolved');
    expect(q.correctChoiceId).toBeUndefined();
    expect(losses).toEqual([
      'unsupported  The item carried 2 scripts or event handlers; they were removed and never run.',
      'unmapped  The item shows media that was not brought in: data:image/png;base64,AAAA. Add the image or file to the question by hand.',
      'lossy  A table in the item was kept as lines of text.',
      'ambiguous  The answer key could not be read: more than one choice scores points. Set the correct answer before publishing.',
    ]);
  });
});

describe('QTI 2.x and 3.0 items', () => {
  it('leaves a key naming a missing choice unresolved and ties modal feedback to choices', async () => {
    const result = await readQtiQuestions(fixture('choice-2p1.xml'), { fileName: 'choice-2p1.xml' });
    expect(result.version).toBe('2.1');
    const { question: q, losses } = byId(result, 'colour');
    expect(q.type).toBe('multiple_choice');
    expect(q.answerKeyStatus).toBe('unresolved');
    expect(q.scoring).toEqual({ mode: 'graded', correctPoints: 3 });
    expect(q.prompt.plain).toBe('Look at the chart.\nWhich colour is warm?');
    expect(q.choices.map((c: Q) => [c.content.plain, c.feedback?.text.plain])).toEqual([
      ['Red', 'Warm indeed.'],
      ['Blue', 'Blue is cool.'],
    ]);
    expect(q.vendorExtensions.qti.modalFeedback).toEqual([
      { identifier: 'general', text: 'Colours have temperatures.', outcomeIdentifier: 'FEEDBACK', showHide: 'show' },
    ]);
    expect(losses).toEqual([
      'unmapped  Scorer or candidate guidance (a rubric block) in the item was not imported.',
      'lossy /shuffle Some choices are pinned in place while the rest are shuffled; every choice is shuffled now.',
      "unmapped  One feedback message shown by the item's own rules was kept with the question data but is not shown. Copy it into the question feedback if needed.",
      'ambiguous  The answer key could not be read: the stated correct response names a choice the item does not have ("C"). Set the correct answer before publishing.',
    ]);
  });

  it('infers a text-entry key from its score map', async () => {
    const result = await readQtiQuestions(fixture('text-entry-2p2.xml'));
    const { question: q, losses } = byId(result, 'city');
    expect(result.version).toBe('2.2');
    expect(q.prompt.plain).toBe('The capital of Scotland is _____.');
    expect(q.answerKeyStatus).toBe('inferred');
    expect(q.acceptedAnswers).toEqual([
      { text: 'Edinburgh', caseSensitive: true },
      { text: 'edinburgh', caseSensitive: false },
    ]);
    expect(losses).toContain(
      'unverified /answerKeyStatus The answer key was worked out, not stated: it was taken from the answers the score map gives points to. Check it before publishing.',
    );
  });

  it('reads QTI 3.0 names and the order key', async () => {
    const result = await readQtiQuestions(fixture('order-3p0.xml'));
    const { question: q, losses } = byId(result, 'planets');
    expect(result.version).toBe('3.0');
    expect(q.type).toBe('sequence');
    expect(q.items.map((i: Q) => i.content.plain)).toEqual(['Earth', 'Mercury', 'Venus']);
    expect(q.correctOrder).toEqual(
      ['mercury', 'venus', 'earth'].map((c) => zozId({ kind: 'qti-order', id: `planets/${c}` })),
    );
    expect(losses).toEqual([
      'lossy  Mathematics in the item was kept as plain characters; check the formula reads correctly.',
    ]);
  });

  it('reads a directed-pair matching item', async () => {
    const result = await readQtiQuestions(fixture('match-2p1.xml'));
    expect(byId(result, 'match').question.correctPairs).toHaveLength(2);
  });

  it.each([
    [
      'a custom template',
      v21(choiceBody, '<responseProcessing template="http://x/rp/custom_rules"/>', choiceDecl),
      'The item is scored by a custom response-processing template (http://x/rp/custom_rules), which Pelmar cannot read.',
    ],
    [
      'a template by location',
      v21(choiceBody, '<responseProcessing templateLocation="rp.xml"/>', choiceDecl),
      'The item is scored by a response-processing template stored in another file (rp.xml), which Pelmar cannot read.',
    ],
    [
      'two interactions',
      v21(`${choiceBody}<p><textEntryInteraction responseIdentifier="R2"/></p>`, '', choiceDecl),
      'The item has 2 answer areas (choice, text entry); a Pelmar question has one.',
    ],
    [
      'an associate interaction',
      v21('<associateInteraction responseIdentifier="R"/>'),
      'The item uses an associate interaction (its pairs have no fixed left and right side, which a matching question needs), which Pelmar does not import yet.',
    ],
    [
      'a hotspot interaction',
      v21('<hotspotInteraction responseIdentifier="R"/>'),
      'The item uses a hotspot interaction, which Pelmar does not import yet.',
    ],
    ['no interaction', v21('<p>Nothing</p>'), 'The item has nothing to answer (no interaction).'],
    [
      'one choice',
      v21(
        '<choiceInteraction responseIdentifier="RESPONSE"><prompt>P</prompt><simpleChoice identifier="A">A</simpleChoice></choiceInteraction>',
        '',
        choiceDecl,
      ),
      'The item has fewer than two choices.',
    ],
    [
      'repeated choice ids',
      v21(
        '<choiceInteraction responseIdentifier="RESPONSE"><prompt>P</prompt><simpleChoice identifier="A">A</simpleChoice><simpleChoice identifier="A">B</simpleChoice></choiceInteraction>',
        '',
        choiceDecl,
      ),
      'Two choices in the item share one identifier.',
    ],
    [
      'an empty choice',
      v21(
        '<choiceInteraction responseIdentifier="RESPONSE"><prompt>P</prompt><simpleChoice identifier="A">A</simpleChoice><simpleChoice identifier="B"> </simpleChoice></choiceInteraction>',
        '',
        choiceDecl,
      ),
      'A choice in the item has no text.',
    ],
    [
      'a point text entry',
      v21(
        '<textEntryInteraction responseIdentifier="R"/>',
        '',
        '<responseDeclaration identifier="R" cardinality="single" baseType="point"/>',
      ),
      'The text entry expects a point answer, which Pelmar does not import.',
    ],
    [
      'one match set',
      v21('<matchInteraction responseIdentifier="R"><simpleMatchSet/></matchInteraction>'),
      'The matching item has 1 sets of choices instead of two.',
    ],
  ])('refuses %s', async (_label, xml, reason) => {
    const result = await readQtiQuestions(enc.encode(xml));
    expect(result.items).toEqual([]);
    expect(result.refusals.map((r) => r.reason)).toEqual([reason]);
  });

  it('refuses an adaptive item and one without identifier', async () => {
    const adaptive = v21(choiceBody, '', choiceDecl).replace('adaptive="false"', 'adaptive="true"');
    expect((await readQtiQuestions(enc.encode(adaptive))).refusals[0]?.reason).toMatch(/^The item is adaptive/);
    const anonymous = v21(choiceBody, '', choiceDecl).replace('identifier="i1"', '');
    expect((await readQtiQuestions(enc.encode(anonymous))).refusals[0]?.reason).toBe(
      'The item has no identifier, so it cannot be given a stable id.',
    );
  });
});

function manifest(resources: string): string {
  return `<?xml version="1.0"?><manifest xmlns="http://www.imsglobal.org/xsd/imscp_v1p1" identifier="m"><resources>${resources}</resources></manifest>`;
}
const itemRes = (id: string, href: string) =>
  `<resource identifier="${id}" type="imsqti_item_xmlv2p1" href="${href}"/>`;
const imageItem = (src: string) => v21(`<p><img src="${src}" alt="x"/></p>${choiceBody}`, '', choiceDecl);

describe('QTI content packages', () => {
  it('reads items in manifest order, with tests noted and refusals for bad resources', async () => {
    const zip = buildZip([
      {
        name: 'pkg/imsmanifest.xml',
        data: manifest(
          `<resource identifier="t" type="imsqti_test_xmlv2p1" href="test.xml"/>` +
            itemRes('r2', 'items/b.xml') +
            itemRes('r1', 'items/a.xml') +
            `<resource identifier="nofile" type="imsqti_item_xmlv2p1"/>` +
            itemRes('r3', '../../outside.xml') +
            itemRes('r4', 'https://example.com/x.xml') +
            itemRes('r5', 'items/missing.xml') +
            itemRes('r6', 'items/evil.xml') +
            itemRes('r7', 'items/b-again.xml') +
            itemRes('r8', 'items/b.xml'),
        ),
      },
      { name: 'deeper/x/imsmanifest.xml', data: manifest('') },
      { name: 'pkg/items/a.xml', data: v21(choiceBody, '', choiceDecl).replace('identifier="i1"', 'identifier="a"') },
      { name: 'pkg/items/b.xml', data: imageItem('../img/pic one.png').replace('identifier="i1"', 'identifier="b"') },
      {
        name: 'pkg/items/b-again.xml',
        data: v21(choiceBody, '', choiceDecl).replace('identifier="i1"', 'identifier="b"'),
      },
      { name: 'pkg/img/pic one.png', data: 'png' },
      { name: 'pkg/items/evil.xml', data: '<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x>&e;</x>' },
    ]);
    const result = await readQtiQuestions(zip, { fileName: 'bank.zip' });
    expect(result.container).toBe('package');
    // Identifiers are unique only within a file: the other file's "b" is its own question.
    expect(result.items.map((i) => [i.sourceId, i.part])).toEqual([
      ['b', 'pkg/items/b.xml'],
      ['a', 'pkg/items/a.xml'],
      ['b', 'pkg/items/b-again.xml'],
    ]);
    expect(new Set(result.items.map((i) => i.question.id)).size).toBe(3);
    expect(new Set(result.items.map((i) => i.slideId)).size).toBe(3);
    expect(byId(result, 'b').losses).toContain(
      'unmapped  The item shows media that was not brought in: ../img/pic one.png. Add the image or file to the question by hand.',
    );
    expect(result.refusals.map((r) => r.reason)).toEqual([
      'The manifest lists item resource "nofile" without naming its file.',
      'The item file "../../outside.xml" points outside the package or to the internet, so it was not read.',
      'The item file "https://example.com/x.xml" points outside the package or to the internet, so it was not read.',
      'The manifest lists "pkg/items/missing.xml", but the package does not contain it.',
      'pkg/items/evil.xml declares an entity or an inline DTD; it was refused and nothing in it was expanded or fetched.',
      'Another item in this import already has the identifier "b".',
    ]);
    expect(result.notes).toEqual([
      'The package has a test; its sections, order and rules were not imported, only the items, in manifest order.',
    ]);
  });

  it.each([
    [
      'on the internet',
      'http://cdn.example.com/a.png',
      'The item shows media from the internet (http://cdn.example.com/a.png), which Pelmar does not fetch.',
    ],
    ['outside the package', '../../../a.png', 'The item shows media (../../../a.png) that points outside the package.'],
    ['missing', 'nothere.png', 'The item shows media (nothere.png) that is missing from the package.'],
  ])('refuses an item whose media is %s', async (_label, src, reason) => {
    const zip = buildZip([
      { name: 'imsmanifest.xml', data: manifest(itemRes('r', 'items/a.xml')) },
      { name: 'items/a.xml', data: imageItem(src) },
    ]);
    expect((await readQtiQuestions(zip)).refusals.map((r) => r.reason)).toEqual([reason]);
  });

  it('resolves the Common Cartridge file base against the manifest folder', async () => {
    const zip = buildZip([
      { name: 'imsmanifest.xml', data: manifest(itemRes('r', 'items/a.xml')) },
      { name: 'items/a.xml', data: imageItem('%24IMS-CC-FILEBASE%24/media/a.png') },
      { name: 'media/a.png', data: 'png' },
    ]);
    const result = await readQtiQuestions(zip);
    expect(result.refusals).toEqual([]);
    expect(result.items).toHaveLength(1);
  });

  it('imports a single item file whose picture is not inside it with the media note, as a package would', async () => {
    const result = await readQtiQuestions(enc.encode(imageItem('images/pic.png')), { fileName: 'item.xml' });
    expect(result.refusals).toEqual([]);
    expect(byId(result, 'i1').question.prompt).toEqual({ plain: 'Pick one' });
    expect(byId(result, 'i1').losses).toContain(
      'unmapped  The item shows media that was not brought in: images/pic.png. Add the image or file to the question by hand.',
    );
    const online = await readQtiQuestions(enc.encode(imageItem('https://cdn.example.com/a.png')));
    expect(online.refusals.map((r) => r.reason)).toEqual([
      'The item shows media from the internet (https://cdn.example.com/a.png), which Pelmar does not fetch.',
    ]);
  });

  it('reads 500 questions and reports the rest once', { timeout: 60_000 }, async () => {
    const items = Array.from(
      { length: 501 },
      (_v, i) =>
        `<item ident="q${i}"><presentation><material><mattext>Q${i}</mattext></material><response_lid ident="r"><render_choice>` +
        `<response_label ident="a"><material><mattext>Yes</mattext></material></response_label>` +
        `<response_label ident="b"><material><mattext>No</mattext></material></response_label></render_choice></response_lid></presentation>` +
        `<resprocessing><respcondition><conditionvar><varequal respident="r">a</varequal></conditionvar><setvar>1</setvar></respcondition></resprocessing></item>`,
    ).join('');
    const zip = buildZip([
      { name: 'imsmanifest.xml', data: manifest('<resource identifier="b" type="imsqti_xmlv1p2" href="bank.xml"/>') },
      { name: 'bank.xml', data: `<questestinterop>${items}</questestinterop>` },
    ]);
    const result = await readQtiQuestions(zip);
    expect(result.items).toHaveLength(500);
    expect(result.refusals).toEqual([
      {
        reason:
          '1 more item was not read: one import takes at most 500 questions. Split the bank and import the rest separately.',
      },
    ]);
  });

  it('notes mixed versions', async () => {
    const zip = buildZip([
      {
        name: 'imsmanifest.xml',
        data: manifest(itemRes('r1', 'a.xml') + '<resource identifier="b" type="imsqti_xmlv1p2" href="b.xml"/>'),
      },
      { name: 'a.xml', data: v21(choiceBody, '', choiceDecl) },
      { name: 'b.xml', data: readFileSync(new URL('./fixtures/qti/bank-1p2.xml', import.meta.url)) },
    ]);
    const result = await readQtiQuestions(zip);
    expect(result.version).toBe('2.1');
    expect(result.notes).toEqual(['The package mixes QTI versions (2.1, 1.2).']);
  });
});

describe('QTI hostile and broken input', () => {
  const deep = `<assessmentItem xmlns="http://www.imsglobal.org/xsd/imsqti_v2p1" identifier="d">${'<div>'.repeat(70)}${'</div>'.repeat(70)}</assessmentItem>`;
  const laughs = `<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]><questestinterop>&lol2;</questestinterop>`;
  it.each([
    [
      'billion laughs',
      laughs,
      'forbiddenEntity',
      'item.xml declares an entity; entities are refused because they can point outside the file',
    ],
    [
      'an external entity',
      '<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><questestinterop>&e;</questestinterop>',
      'forbiddenEntity',
      'item.xml declares an entity; entities are refused because they can point outside the file',
    ],
    [
      'an internal DTD subset',
      '<!DOCTYPE x [<!ELEMENT x ANY>]><questestinterop/>',
      'forbiddenEntity',
      'item.xml carries an internal DTD subset, which is refused',
    ],
    ['deep nesting', deep, 'tooLarge', 'item.xml nests elements more than 64 deep'],
    ['broken XML', '<questestinterop><item></questestinterop>', 'invalidXml', null],
    ['plain text', 'hello, world', 'notQti', 'The file is neither a zip package nor an XML file.'],
    ['another XML root', '<html><body/></html>', 'notQti', 'item.xml is not a QTI item (its top element is <html>).'],
    [
      'an unknown namespace',
      '<assessmentItem xmlns="urn:other" identifier="x"/>',
      'unsupportedVersion',
      'item.xml uses a QTI version Pelmar does not read (namespace "urn:other"); QTI 1.2, 2.1, 2.2 and 3.0 are read.',
    ],
    [
      'a bare manifest',
      manifest(''),
      'noItems',
      'This is a package manifest on its own; import the whole package (.zip) so its items come with it.',
    ],
    [
      'a test file',
      '<assessmentTest xmlns="http://www.imsglobal.org/xsd/imsqti_v2p1" identifier="t"/>',
      'noItems',
      'This is a QTI test, which lists items stored in other files; import the whole package (.zip) instead.',
    ],
    ['an empty 1.2 file', '<questestinterop/>', 'noItems', 'The file contains no QTI items.'],
  ])('refuses %s', async (_label, text, code, message) => {
    const error = await qtiError(text);
    expect(error.code).toBe(code);
    if (message) expect(error.message).toBe(message);
    else expect(error.message).toMatch(/^item\.xml is not well-formed XML: /);
  });

  it('reads an item after removing a plain DOCTYPE', async () => {
    const result = await readQtiQuestions(fixture('choice-2p1.xml'));
    expect(result.items).toHaveLength(1);
  });

  it('reads a UTF-16 and a windows-1252 file by their marks and declarations', async () => {
    const xml = v21(choiceBody.replace('Alpha', 'Café'), '', choiceDecl);
    const utf16 = new Uint8Array(2 + xml.length * 2);
    utf16.set([0xff, 0xfe]);
    for (let i = 0; i < xml.length; i++) utf16[2 + i * 2] = xml.charCodeAt(i);
    const q16 = (await readQtiQuestions(utf16)).items[0]!.question as unknown as Q;
    expect(q16.choices[0].content.plain).toBe('Café');
    const latin = xml.replace('<?xml version="1.0"?>', '<?xml version="1.0" encoding="windows-1252"?>');
    const bytes = Uint8Array.from(latin, (c) => c.charCodeAt(0));
    const q1252 = (await readQtiQuestions(bytes)).items[0]!.question as unknown as Q;
    expect(q1252.choices[0].content.plain).toBe('Café');
  });

  it('refuses input over the limits', async () => {
    const big = new Uint8Array(11);
    await expect(readQtiQuestions(big, { limits: { inputBytes: 10 } })).rejects.toMatchObject({
      code: 'tooLarge',
      message: 'The file is 11 bytes; the limit is 10.',
    });
    const bomb = buildZip([
      { name: 'imsmanifest.xml', data: manifest('') },
      { name: 'bomb.bin', data: new Uint8Array(3_000_000) },
    ]);
    await expect(readQtiQuestions(bomb, { limits: { expandedBytes: 1_000_000 } })).rejects.toMatchObject({
      code: 'tooLarge',
      message: expect.stringMatching(
        /^The zip could not be opened: the archive expands to \d+ bytes; the limit is 1000000\.$/,
      ),
    });
    await expect(
      readQtiQuestions(enc.encode(`<questestinterop>${' '.repeat(100)}</questestinterop>`), {
        limits: { xmlPartBytes: 50 },
      }),
    ).rejects.toMatchObject({
      code: 'tooLarge',
      message: 'item.xml is larger than 50 characters',
    });
  });

  it('refuses a zip without a manifest and a damaged zip', async () => {
    const none = buildZip([{ name: 'a.xml', data: '<x/>' }]);
    await expect(readQtiQuestions(none)).rejects.toMatchObject({
      code: 'noItems',
      message: 'The zip has no imsmanifest.xml, so it is not a QTI content package.',
    });
    const damaged = buildZip([{ name: 'a.xml', data: '<x/>' }]).subarray(0, 40);
    await expect(readQtiQuestions(damaged)).rejects.toMatchObject({ code: 'invalidArchive' });
  });

  it('refuses an oversized item file inside a package and goes on', async () => {
    const zip = buildZip([
      { name: 'imsmanifest.xml', data: manifest(itemRes('r1', 'big.xml') + itemRes('r2', 'ok.xml')) },
      { name: 'big.xml', data: `<x>${' '.repeat(5000)}</x>` },
      { name: 'ok.xml', data: v21(choiceBody, '', choiceDecl) },
    ]);
    const result = await readQtiQuestions(zip, { limits: { xmlPartBytes: 4096 } });
    expect(result.items).toHaveLength(1);
    expect(result.refusals.map((r) => r.reason)).toEqual(['big.xml is larger than 4096 bytes; it was not read.']);
  });

  it('keeps long scans of unclosed markup linear', { timeout: 60_000 }, async () => {
    const text = `<questestinterop><item ident="x"><presentation><material><mattext texttype="text/html">${'&lt;p a="'.repeat(200_000)}</mattext></material><response_str ident="r"/></presentation></item></questestinterop>`;
    const result = await readQtiQuestions(enc.encode(text));
    expect(result.items.length + result.refusals.length).toBe(1);
  });
});

describe('QTI questions in a course document', () => {
  it('pass the course format validation with their findings placed', async () => {
    const { validateDocument } = await import('@dunmarrow/zoz');
    const questions: unknown[] = [];
    const omissions: unknown[] = [];
    for (const name of ['bank-1p2.xml', 'choice-2p1.xml', 'text-entry-2p2.xml', 'order-3p0.xml', 'match-2p1.xml']) {
      for (const item of (await readQtiQuestions(fixture(name))).items) {
        const at = questions.push(item.question) - 1;
        for (const loss of item.losses) omissions.push({ ...loss, path: `/questions/${at}${loss.path}` });
      }
    }
    const document = {
      schemaVersion: '0.1.0',
      id: 'course',
      title: 'Course',
      source: { format: 'synthetic', artifact: 'synthetic' },
      canvas: { layout: 'fixed', width: 960, height: 540 },
      slides: [{ id: 's1', kind: 'content', layout: 'fixed' }],
      questions,
      omissions,
    };
    const result = validateDocument(document);
    expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
    expect(result.valid).toBe(true);
  });
});

describe('what real exports hold', () => {
  const feedbackItem = (feedback: string, inline = '') =>
    v21(
      `<choiceInteraction responseIdentifier="RESPONSE" maxChoices="1"><prompt>Pick one</prompt>
<simpleChoice identifier="A">Alpha${inline}</simpleChoice><simpleChoice identifier="B">Beta</simpleChoice></choiceInteraction>`,
      feedback,
      choiceDecl + '<outcomeDeclaration identifier="FEEDBACK" cardinality="single" baseType="identifier"/>',
    );
  const modal = (identifier: string, showHide: string | null, text: string) =>
    `<modalFeedback outcomeIdentifier="FEEDBACK" identifier="${identifier}"${showHide ? ` showHide="${showHide}"` : ''}>${text}</modalFeedback>`;

  // "show": seen when the outcome holds the identifier; "hide": seen when it does not.
  it.each([
    ['show on a choice', modal('A', 'show', 'You picked alpha.'), 'You picked alpha.', []],
    ['no showHide on a choice', modal('A', null, 'You picked alpha.'), 'You picked alpha.', []],
    [
      'hide on a choice',
      modal('A', 'hide', 'You did not pick alpha.'),
      undefined,
      [{ identifier: 'A', outcomeIdentifier: 'FEEDBACK', showHide: 'hide', text: 'You did not pick alpha.' }],
    ],
    [
      'show and hide on one choice',
      modal('A', 'show', 'Yes, alpha.') + modal('A', 'hide', 'No alpha.'),
      'Yes, alpha.',
      [{ identifier: 'A', outcomeIdentifier: 'FEEDBACK', showHide: 'hide', text: 'No alpha.' }],
    ],
    [
      'show on no choice',
      modal('correct', 'show', 'Well done.'),
      undefined,
      [{ identifier: 'correct', outcomeIdentifier: 'FEEDBACK', showHide: 'show', text: 'Well done.' }],
    ],
    ['empty feedback on a choice', modal('A', 'show', '<p/>') + modal('B', 'hide', ' '), undefined, []],
    [
      'inline hide on a choice',
      '',
      undefined,
      [{ identifier: 'A', outcomeIdentifier: 'FEEDBACK', showHide: 'hide', text: 'Not alpha.' }],
      '<feedbackInline outcomeIdentifier="FEEDBACK" identifier="A" showHide="hide">Not alpha.</feedbackInline>',
    ],
    [
      'inline show on a choice',
      '',
      'Alpha it is.',
      [],
      '<feedbackInline outcomeIdentifier="FEEDBACK" identifier="A" showHide="show">Alpha it is.</feedbackInline>',
    ],
  ])(
    'ties feedback to a choice only when it is shown as that choice is picked: %s',
    async (_label, feedback, choiceFeedback, kept, inline = '') => {
      const { question: q } = byId(await readQtiQuestions(enc.encode(feedbackItem(feedback, inline))), 'i1');
      expect(q.choices[0].content).toEqual({ plain: 'Alpha' });
      expect(q.choices[0].feedback).toEqual(
        choiceFeedback === undefined ? undefined : { text: { plain: choiceFeedback } },
      );
      expect(q.vendorExtensions?.qti?.modalFeedback ?? []).toEqual(kept);
    },
  );

  it('reads MathML once, as a player shows it, without its TeX annotation', async () => {
    const maths = `<p>Using <math xmlns="http://www.w3.org/1998/Math/MathML"><semantics><mrow><mi>g</mi><mo>=</mo><mn>10</mn></mrow><annotation encoding="application/x-tex">g = 10\\,</annotation><annotation-xml encoding="MathML-Content"><ci>g</ci></annotation-xml></semantics></math> work it out.</p>${choiceBody}`;
    const { question: q, losses } = byId(await readQtiQuestions(enc.encode(v21(maths, '', choiceDecl))), 'i1');
    expect(q.prompt.plain).toBe('Using g=10 work it out.\nPick one');
    expect(losses).toContain(
      'lossy  Mathematics in the item was kept as plain characters; check the formula reads correctly.',
    );
    const html = `<questestinterop><item ident="m1"><presentation><material><mattext texttype="text/html">&lt;p&gt;Area &lt;math&gt;&lt;semantics&gt;&lt;mi&gt;r&lt;/mi&gt;&lt;annotation encoding="TeX"&gt;\\pi r^2&lt;/annotation&gt;&lt;/semantics&gt;&lt;/math&gt;?&lt;/p&gt;</mattext></material>
<response_str ident="r"><render_fib/></response_str></presentation>
<resprocessing><respcondition><conditionvar><varequal respident="r">4</varequal></conditionvar><setvar>1</setvar></respcondition></resprocessing></item></questestinterop>`;
    expect(byId(await readQtiQuestions(enc.encode(html)), 'm1').question.prompt.plain).toBe('Area r?');
  });

  it('refuses a template item with its variable names instead of showing them as text', async () => {
    const templated = v21(
      '<p>What is <printedVariable identifier="A"/> plus <printedVariable identifier="B"/>?</p><textEntryInteraction responseIdentifier="R"/>',
      '',
      '<responseDeclaration identifier="R" cardinality="single" baseType="integer"><correctResponse><value>0</value></correctResponse></responseDeclaration><templateDeclaration identifier="A" cardinality="single" baseType="integer"/><templateDeclaration identifier="B" cardinality="single" baseType="integer"/>',
    );
    const result = await readQtiQuestions(enc.encode(templated));
    expect(result.items).toEqual([]);
    expect(result.refusals.map((r) => r.reason)).toEqual([
      'The item fills in randomised values from template variables (A, B), which Pelmar cannot work out; its text and answers would show the variable names instead.',
    ]);
  });

  it.each([
    [
      'a point template',
      'http://www.imsglobal.org/question/qti_v2p1/rptemplates/map_response_point',
      [],
      'The item is scored by the standard template map_response_point, which scores points on a picture; Pelmar cannot read it.',
    ],
    [
      'the Common Cartridge score map',
      'http://www.imsglobal.org/question/qti_v2p1/rptemplates/CC2_map_response',
      ['lossy /scoring The item gives points per answer (a score map); the question is scored right or wrong instead.'],
      undefined,
    ],
  ])('names standard scoring templates as standard: %s', async (_label, template, losses, refusal) => {
    const result = await readQtiQuestions(
      enc.encode(v21(choiceBody, `<responseProcessing template="${template}"/>`, choiceDecl)),
    );
    if (refusal) expect(result.refusals.map((r) => r.reason)).toEqual([refusal]);
    else expect(byId(result, 'i1').losses).toEqual(losses);
  });

  it('names the files of a reading passage held in a context rubric block', async () => {
    const passage = `<rubricBlock view="candidate" use="context"><object type="text/html" data="../passages/river.html"/></rubricBlock>${choiceBody}`;
    const result = await readQtiQuestions(enc.encode(v21(passage, '', choiceDecl)));
    expect(byId(result, 'i1').question.prompt).toEqual({ plain: 'Pick one' });
    expect(byId(result, 'i1').losses).toEqual([
      'unmapped  The reading passage shown with the item (../passages/river.html) was not imported; add the passage to the question slide by hand.',
    ]);
    const guidance = await readQtiQuestions(
      enc.encode(v21(`<rubricBlock view="scorer"><p>Mark kindly.</p></rubricBlock>${choiceBody}`, '', choiceDecl)),
    );
    expect(byId(guidance, 'i1').losses).toEqual([
      'unmapped  Scorer or candidate guidance (a rubric block) in the item was not imported.',
    ]);
  });

  const category = (
    ident: string,
    name: string,
  ) => `<response_lid ident="${ident}" rcardinality="Multiple"><material><mattext>${name}</mattext></material><render_choice>
<response_label ident="ant"><material><mattext>Ant</mattext></material></response_label>
<response_label ident="owl"><material><mattext>Owl</mattext></material></response_label>
<response_label ident="bee"><material><mattext>Bee</mattext></material></response_label></render_choice></response_lid>`;
  const sorted = (
    conditions: string,
    metadata = '<itemmetadata><qtimetadata><qtimetadatafield><fieldlabel>question_type</fieldlabel><fieldentry>categorization_question</fieldentry></qtimetadatafield></qtimetadata></itemmetadata>',
  ) =>
    `<questestinterop><item ident="sort1" title="Sort animals">${metadata}<presentation><material><mattext>Sort the animals.</mattext></material>
${category('insects', 'Insects')}${category('birds', 'Birds')}</presentation><resprocessing>${conditions}</resprocessing></item></questestinterop>`;
  const inCategory = (cat: string, members: string[]) =>
    `<respcondition><conditionvar>${members.map((m) => `<varequal respident="${cat}">${m}</varequal>`).join('')}</conditionvar><setvar action="Add">50</setvar></respcondition>`;

  it('reads a quiz export categorisation as a matching question of items and their categories', async () => {
    for (const metadata of [undefined, '']) {
      const { question: q, losses } = byId(
        await readQtiQuestions(
          enc.encode(sorted(inCategory('insects', ['ant', 'bee']) + inCategory('birds', ['owl']), metadata)),
        ),
        'sort1',
      );
      expect(q.type).toBe('matching');
      expect(q.sources.map((s: Q) => s.content.plain)).toEqual(['Ant', 'Owl', 'Bee']);
      expect(q.targets.map((t: Q) => t.content.plain)).toEqual(['Insects', 'Birds']);
      const src = (c: string) => zozId({ kind: 'qti-source', id: `sort1/${c}` });
      const tgt = (c: string) => zozId({ kind: 'qti-target', id: `sort1/${c}` });
      expect(q.correctPairs).toEqual([
        { sourceId: src('ant'), targetId: tgt('insects') },
        { sourceId: src('bee'), targetId: tgt('insects') },
        { sourceId: src('owl'), targetId: tgt('birds') },
      ]);
      expect(q.answerKeyStatus).toBeUndefined();
      expect(losses).toEqual([
        'lossy  The categorisation question became a matching question: each item is matched with its category.',
        'lossy /scoring The item gives part marks for each category; the question is scored right or wrong instead.',
      ]);
    }
  });

  it.each([
    [
      'an item in no category',
      inCategory('insects', ['ant', 'bee']),
      'The item is a categorisation with an item that belongs to no category, which a matching question cannot hold.',
    ],
    [
      'an item in two categories',
      inCategory('insects', ['ant', 'bee', 'owl']) + inCategory('birds', ['owl']),
      'The item is a categorisation that puts one item into several categories, which a matching question cannot hold.',
    ],
  ])('refuses a categorisation with %s, saying why', async (_label, conditions, reason) => {
    const result = await readQtiQuestions(enc.encode(sorted(conditions)));
    expect(result.refusals.map((r) => r.reason)).toEqual([reason]);
  });
});

describe('question types named by quiz exports', () => {
  const typed = (label: string, type: string, response: string, bb = false) => {
    const meta = bb
      ? `<itemmetadata><bbmd_questiontype>${type}</bbmd_questiontype></itemmetadata>`
      : `<itemmetadata><qtimetadata><qtimetadatafield><fieldlabel>${label}</fieldlabel><fieldentry>${type}</fieldentry></qtimetadatafield></qtimetadata></itemmetadata>`;
    return `<questestinterop><item ident="t1" title="Typed">${meta}<presentation><material><mattext>Tell us.</mattext></material>${response}</presentation>
<resprocessing><respcondition><conditionvar><other/></conditionvar><setvar>1</setvar></respcondition></resprocessing></item></questestinterop>`;
  };
  it.each([
    [
      'a file upload',
      typed('question_type', 'file_upload_question', ''),
      'The item asks the learner to upload a file, which Pelmar does not import yet.',
    ],
    [
      'a text-only page',
      typed('question_type', 'text_only_question', ''),
      'The item is a page of text with nothing to answer, not a question.',
    ],
    [
      'a Blackboard file response',
      typed('', 'File Upload', '', true),
      'The item asks the learner to upload a file, which Pelmar does not import yet.',
    ],
  ])('refuses %s with the reason the export gives', async (_label, xml, reason) => {
    expect((await readQtiQuestions(enc.encode(xml))).refusals.map((r) => r.reason)).toEqual([reason]);
  });

  it('reads a Blackboard essay as an essay, though a condition awards points', async () => {
    const essay = typed('', 'Essay', '<response_str ident="r"><render_fib/></response_str>', true);
    expect(byId(await readQtiQuestions(enc.encode(essay)), 't1').question.type).toBe('essay');
  });
});
