import { describe, expect, it } from 'vitest';
import {
  XML_CHARACTER_ERROR,
  cmi5AuId,
  cmi5MoveOn,
  cmi5Xml,
  manifestIdentifiers,
  percentAsFraction,
  scorm12Manifest,
  scorm2004Manifest,
  tincanXml,
  xmlText,
} from '../src/manifest';
import { xmllintProblems } from './helpers/xsd';

const FILES = ['course-data.js', 'course.zoz.json', 'imsmanifest.xml', 'index.html', 'runtime.js', 'scorm12.js'];

function course(extra: Record<string, unknown> = {}) {
  return {
    id: 'course-1',
    title: 'Safety basics',
    quizzes: [{ id: 'quiz1', passingScore: { percent: 75 } }],
    ...extra,
  };
}

describe('manifest values', () => {
  it.each([
    ['a tab and an ampersand', 'A\tB & C', 'A&#9;B &amp; C'],
    ['markup and quotes', `<b>"x"</b>`, '&lt;b&gt;&quot;x&quot;&lt;/b&gt;'],
    ['line breaks', 'a\r\nb', 'a&#13;&#10;b'],
    ['right-to-left text and emoji', 'שלום 😀', 'שלום 😀'],
  ])('escapes %s', (_n, input, expected) => {
    expect(xmlText(input)).toBe(expected);
  });

  it.each([
    ['U+FFFE', 'a\ufffeb'],
    ['a lone high surrogate', 'a\ud800b'],
    ['a lone low surrogate', '\udc00'],
    ['a C0 control', 'a\u0001b'],
    ['U+FFFF', '\uffff'],
  ])('refuses %s', (_n, input) => {
    expect(() => xmlText(input)).toThrow(XML_CHARACTER_ERROR);
    expect(() => scorm12Manifest(course({ title: input }), FILES)).toThrow(XML_CHARACTER_ERROR);
  });

  it.each([
    [80, '0.8'],
    [100, '1'],
    [5, '0.05'],
    [12.5, '0.125'],
    [0, '0'],
    [75, '0.75'],
    [33.333, '0.33333'],
  ])('writes %s percent as %s', (percent, text) => {
    expect(percentAsFraction(percent)).toBe(text);
  });
});

describe('manifest identifiers', () => {
  it.each([
    [{ packageIdentifier: '7 days' }, '_7_days', 'org-course-1'],
    [{ packageIdentifier: '7 days', manifest: { organizationId: '7 days' } }, '_7_days', '_7_days-2'],
    [{ manifest: { organizationId: 'res-1' } }, 'course-1', 'res-1-2'],
    [{ packageIdentifier: 'ok.id-1' }, 'ok.id-1', 'org-course-1'],
    [{ packageIdentifier: 'item-1', manifest: { organizationId: 'x:y' } }, 'item-1', 'x_y'],
  ])('%j gives %s and %s', (tracking, manifest, organization) => {
    const ids = manifestIdentifiers(course({ tracking }));
    expect([ids.manifest, ids.organization]).toEqual([manifest, organization]);
    expect(new Set([ids.manifest, ids.organization, ids.item, 'res-1']).size).toBe(4);
  });
});

describe('SCORM manifests', () => {
  it('writes the SCORM 1.2 manifest in its fixed form', () => {
    const doc = course({
      title: 'Fire & <safety>',
      tracking: { success: { quizId: 'quiz1' } },
      player: { runCourseJavaScript: false },
    });
    const { text, warnings } = scorm12Manifest(doc, FILES);
    expect(warnings).toEqual([]);
    expect(text).toBe(`<?xml version="1.0" encoding="UTF-8"?>
<!--pelmar:runCourseJavaScript=false-->
<manifest identifier="course-1" version="1.0"
  xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"
  xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"
  xmlns:imsmd="http://www.imsglobal.org/xsd/imsmd_rootv1p2p1"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.imsproject.org/xsd/imscp_rootv1p1p2 imscp_rootv1p1p2.xsd http://www.imsglobal.org/xsd/imsmd_rootv1p2p1 imsmd_rootv1p2p1.xsd http://www.adlnet.org/xsd/adlcp_rootv1p2 adlcp_rootv1p2.xsd">
  <metadata>
    <schema>ADL SCORM</schema>
    <schemaversion>1.2</schemaversion>
  </metadata>
  <organizations default="org-course-1">
    <organization identifier="org-course-1">
      <title>Fire &amp; &lt;safety&gt;</title>
      <item identifier="item-1" identifierref="res-1" parameters="?pelmarLms=1">
        <title>Fire &amp; &lt;safety&gt;</title>
        <adlcp:masteryscore>75</adlcp:masteryscore>
      </item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="res-1" type="webcontent" adlcp:scormtype="sco" href="index.html">
${FILES.map((f) => `      <file href="${f}"/>`).join('\n')}
    </resource>
  </resources>
</manifest>
`);
    expect(xmllintProblems('scorm12', text)).toBeNull();
  });

  it('writes the SCORM 2004 sequencing, threshold and objective', () => {
    const doc = course({
      tracking: {
        completion: { criterion: 'slidesViewed', slidesViewedPercent: 80, quizId: 'quiz1' },
        manifest: { organizationTitle: 'Org' },
      },
    });
    const { text } = scorm2004Manifest(doc, FILES);
    expect(text).toContain(`      <title>Org</title>
      <item identifier="item-1" identifierref="res-1" parameters="?pelmarLms=1">
        <title>Safety basics</title>
        <adlcp:completionThreshold completedByMeasure="true" minProgressMeasure="0.8"/>
        <imsss:sequencing>
          <imsss:objectives>
            <imsss:primaryObjective satisfiedByMeasure="true">
              <imsss:minNormalizedMeasure>0.75</imsss:minNormalizedMeasure>
            </imsss:primaryObjective>
          </imsss:objectives>
          <imsss:deliveryControls completionSetByContent="true" objectiveSetByContent="true"/>
        </imsss:sequencing>
      </item>`);
    expect(text).toContain('<schemaversion>2004 4th Edition</schemaversion>');
    expect(text).toContain('adlcp:scormType="sco"');
    expect(xmllintProblems('scorm2004', text)).toBeNull();
  });

  // The quiz the LMS judges the pass by is the one the player reports success for.
  it.each([
    ['the success quiz', { tracking: { success: { quizId: 'quiz1' } } }, true],
    ['the completion quiz', { tracking: { completion: { criterion: 'quizPassed', quizId: 'quiz1' } } }, true],
    ['the only quiz of a course without a tracking block', {}, true],
    [
      'the only quiz when the tracking block names no success rule',
      { tracking: { completion: { criterion: 'slidesViewed' } } },
      true,
    ],
    [
      'no quiz when the course has two and names neither',
      {
        quizzes: [
          { id: 'quiz1', passingScore: { percent: 75 } },
          { id: 'q2', passingScore: { percent: 50 } },
        ],
      },
      false,
    ],
    ['no quiz when a success rule names none', { tracking: { success: { requirePass: true } } }, false],
  ])('takes the mastery score from %s', (_n, extra, expected) => {
    const doc = course(extra);
    const a = scorm12Manifest(doc, FILES).text;
    const b = scorm2004Manifest(doc, FILES).text;
    expect(a.includes('<adlcp:masteryscore>75</adlcp:masteryscore>')).toBe(expected);
    expect(b.includes('<imsss:minNormalizedMeasure>0.75</imsss:minNormalizedMeasure>')).toBe(expected);
  });

  it('omits mastery for a quiz passing by points and warns', () => {
    const doc = course({
      quizzes: [{ id: 'a' }, { id: 'quiz1', passingScore: { points: 7 } }],
      tracking: { success: { quizId: 'quiz1' } },
    });
    const a = scorm12Manifest(doc, FILES);
    const b = scorm2004Manifest(doc, FILES);
    expect(a.text).not.toContain('masteryscore');
    expect(b.text).not.toContain('imsss:objectives');
    expect(a.warnings).toEqual([
      expect.objectContaining({ code: 'scorm12-points-mastery-omitted', path: '/quizzes/1/passingScore' }),
    ]);
    expect(b.warnings).toEqual([
      expect.objectContaining({ code: 'scorm2004-points-mastery-omitted', path: '/quizzes/1/passingScore' }),
    ]);
    expect(xmllintProblems('scorm12', a.text)).toBeNull();
    expect(xmllintProblems('scorm2004', b.text)).toBeNull();
  });

  it.each([
    ['right-to-left and markup', 'מבחן <1> & "2"'],
    ['line breaks and tabs', 'Line\none\ttab'],
    ['identifiers from odd ids', '7 days'],
  ])('stays schema-valid with %s', (_n, title) => {
    const doc = course({
      title,
      id: title,
      tracking: { packageIdentifier: title, manifest: { organizationId: title } },
    });
    expect(xmllintProblems('scorm12', scorm12Manifest(doc, FILES).text)).toBeNull();
    expect(xmllintProblems('scorm2004', scorm2004Manifest(doc, FILES).text)).toBeNull();
  });

  it('is checked by the schema validation', () => {
    const broken = scorm12Manifest(course({ tracking: { success: { quizId: 'quiz1' } } }), FILES).text.replace(
      '<adlcp:masteryscore>75</adlcp:masteryscore>',
      '<adlcp:masteryscore>75</adlcp:masteryscore><adlcp:passmark>75</adlcp:passmark>',
    );
    expect(broken).toContain('adlcp:passmark');
    expect(xmllintProblems('scorm12', broken)).toMatch(/passmark/);
    const missing = scorm2004Manifest(course(), FILES).text.replace(/<resources>[\s\S]*<\/resources>\n/, '');
    expect(xmllintProblems('scorm2004', missing)).not.toBeNull();
  });
});

describe('xAPI and cmi5 manifests', () => {
  const xdoc = (xapi: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
    course({
      language: 'de',
      description: '  ',
      tracking: { xapi, ...((extra.tracking as object) ?? {}) },
      ...extra,
      ...(extra.tracking ? { tracking: { xapi, ...(extra.tracking as object) } } : {}),
    });

  it('writes tincan.xml', () => {
    expect(tincanXml(xdoc({ activityId: 'https://example.org/course/1' })).text)
      .toBe(`<?xml version="1.0" encoding="UTF-8"?>
<!--pelmar:runCourseJavaScript=true-->
<tincan xmlns="http://projecttincan.com/tincan.xsd">
  <activities>
    <activity id="https://example.org/course/1" type="http://adlnet.gov/expapi/activities/course">
      <name lang="de">Safety basics</name>
      <description lang="de">Safety basics</description>
      <launch lang="de">index.html</launch>
    </activity>
  </activities>
</tincan>
`);
  });

  it.each([[{}], [{ activityId: '   ' }]])('refuses a missing activity id %j', (xapi) => {
    expect(() => tincanXml(xdoc(xapi))).toThrow('An explicit xAPI activityId is required to generate tincan.xml.');
    try {
      cmi5Xml(xdoc(xapi));
    } catch (err) {
      expect(err).toMatchObject({ code: 'xapi-activity-id-required', path: '/tracking/xapi/activityId' });
    }
  });

  it('writes cmi5.xml with the AU id, moveOn and mastery score', () => {
    const doc = xdoc({ activityId: ' https://example.org/course/ ' }, { tracking: { success: { quizId: 'quiz1' } } });
    const { text, warnings } = cmi5Xml(doc);
    expect(warnings).toEqual([]);
    expect(text).toBe(`<?xml version="1.0" encoding="UTF-8"?>
<!--pelmar:runCourseJavaScript=true-->
<courseStructure xmlns="https://w3id.org/xapi/profiles/cmi5/v1/CourseStructure.xsd">
  <course id="https://example.org/course/">
    <title>
      <langstring lang="de">Safety basics</langstring>
    </title>
    <description>
      <langstring lang="de">Safety basics</langstring>
    </description>
  </course>
  <au id="https://example.org/course/au/1" moveOn="Passed" masteryScore="0.75">
    <title>
      <langstring lang="de">Safety basics</langstring>
    </title>
    <description>
      <langstring lang="de">Safety basics</langstring>
    </description>
    <url>index.html</url>
  </au>
</courseStructure>
`);
  });

  it.each([
    ['https://example.org/course/', 'https://example.org/course/au/1'],
    ['https://example.org/c?x=1', 'https://example.org/c?x=1#/au/1'],
    ['https://example.org/c#frag', 'https://example.org/c/au/1'],
    ['https://example.org/c?x=1#f', 'https://example.org/c?x=1#/au/1'],
  ])('gives %s the AU id %s', (activity, au) => {
    expect(cmi5AuId(activity)).toBe(au);
  });

  const graded = { questions: [{ id: 'q', scoring: { mode: 'graded' } }] };
  it.each([
    ['slidesViewed', { completion: { criterion: 'slidesViewed' } }, {}, 'Completed', undefined],
    ['quizPassed', { completion: { criterion: 'quizPassed' } }, {}, 'Passed', undefined],
    ['both', { completion: { criterion: 'slidesViewedAndQuizPassed' } }, {}, 'CompletedAndPassed', undefined],
    ['either', { completion: { criterion: 'slidesViewedOrQuizPassed' } }, {}, 'CompletedOrPassed', undefined],
    ['quizCompleted', { completion: { criterion: 'quizCompleted' } }, {}, 'Completed', 'cmi5-criterion-mapped-lossy'],
    [
      'other with a graded question',
      { completion: { criterion: 'other' } },
      graded,
      'CompletedOrPassed',
      'cmi5-criterion-unmapped',
    ],
    ['none with success', { success: { quizId: 'quiz1' } }, {}, 'Passed', undefined],
    [
      'none with success not required',
      { success: { quizId: 'quiz1', requirePass: false } },
      {},
      'CompletedOrPassed',
      'cmi5-moveon-chosen',
    ],
    ['none and nothing graded', {}, {}, 'Completed', 'cmi5-moveon-chosen'],
  ])('maps %s', (_n, tracking, extra, moveOn, code) => {
    const result = cmi5MoveOn({ ...course(extra), tracking });
    expect(result.moveOn).toBe(moveOn);
    expect(result.warning?.code).toBe(code);
  });

  it('words the chosen-moveOn warning', () => {
    expect(cmi5MoveOn(course()).warning?.message).toBe(
      'The course does not state a completion rule, so the publisher chose moveOn="Completed" (the course has no scored quiz). The LMS waits for the course to report completion; NotApplicable would mark the learner satisfied without doing anything.',
    );
    expect(
      cmi5MoveOn({ ...course(), tracking: { completion: { criterion: 'other' }, success: {} } }).warning?.message,
    ).toBe(
      'Unmapped completion criterion "other" cannot be expressed as a cmi5 moveOn rule; emitted moveOn="CompletedOrPassed" so the LMS waits for the course to report completion or a pass rather than marking the learner satisfied at launch.',
    );
  });
});
