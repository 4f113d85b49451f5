import type { PublishDocument, PublishWarning } from '../types';
import { el, percentAsFraction, xmlDocument, xmlId, type XmlElement } from './xml';

export { NS } from './namespaces';
import { NS } from './namespaces';
import { createResolver, selectProfile } from '@dunmarrow/runtime';
import { encodePackageHref } from '../package/uri';
import { schemaLocation } from '../package/schemas';

const RESOURCE_ID = 'res-1';

export interface ManifestResult {
  text: string;
  warnings: PublishWarning[];
}

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export interface ManifestIdentifiers {
  manifest: string;
  organization: string;
  item: string;
  itemTitle: string;
  organizationTitle: string;
}

export function manifestIdentifiers(doc: PublishDocument): ManifestIdentifiers {
  const used = new Set<string>([RESOURCE_ID]);
  const unique = (value: string) => {
    const base = xmlId(value);
    let id = base;
    for (let n = 2; used.has(id); n++) id = `${base}-${n}`;
    used.add(id);
    return id;
  };
  const tracking = doc.tracking ?? {};
  const title = String(doc.title ?? '');
  return {
    manifest: unique(nonBlank(tracking.packageIdentifier) ? tracking.packageIdentifier : String(doc.id)),
    organization: unique(
      nonBlank(tracking.manifest?.organizationId) ? tracking.manifest.organizationId : `org-${doc.id}`,
    ),
    item: unique('item-1'),
    itemTitle: title,
    organizationTitle: nonBlank(tracking.manifest?.organizationTitle) ? tracking.manifest.organizationTitle : title,
  };
}

export interface TrackedQuiz {
  index: number;
  percent?: number;
  byPoints: boolean;
}

export function findQuiz(doc: PublishDocument, id: unknown): TrackedQuiz | null {
  if (typeof id !== 'string') return null;
  const quizzes: any[] = Array.isArray(doc.quizzes) ? doc.quizzes : [];
  const index = quizzes.findIndex((q) => q?.id === id);
  if (index < 0) return null;
  const passing = quizzes[index].passingScore ?? {};
  const percent = typeof passing.percent === 'number' && Number.isFinite(passing.percent) ? passing.percent : undefined;
  const byPoints = percent === undefined && typeof passing.points === 'number';
  return percent === undefined ? { index, byPoints } : { index, percent, byPoints };
}

/**
 * The quiz whose pass the LMS should judge: the one the tracking block names, else, for a
 * course without a success rule, the quiz the player reports by its behaviour profile
 * (the only quiz of the course), so the manifest agrees with what the player sends.
 */
function scormTrackedQuiz(doc: PublishDocument): TrackedQuiz | null {
  const tracking = doc.tracking ?? {};
  const named = findQuiz(doc, tracking.success?.quizId ?? tracking.completion?.quizId);
  if (named || tracking.success !== undefined) return named;
  const quizzes: any[] = Array.isArray(doc.quizzes) ? doc.quizzes : [];
  if (quizzes.length !== 1) return null;
  const policy = createResolver(selectProfile(doc as any)).resolve('tracking.reportedQuiz.whenAbsent').value;
  return policy === 'soleQuiz' ? findQuiz(doc, quizzes[0]?.id) : null;
}

function plainNumber(value: number): string {
  return /e/i.test(String(value)) ? percentAsFraction(value * 100) : String(value);
}

const runScripts = (doc: PublishDocument) => doc.player?.runCourseJavaScript !== false;

function resources(files: string[], scormTypeAttr: string): XmlElement {
  return el(
    'resources',
    [],
    [
      el(
        'resource',
        [
          ['identifier', RESOURCE_ID],
          ['type', 'webcontent'],
          [scormTypeAttr, 'sco'],
          ['href', 'index.html'],
        ],
        files.map((f) => el('file', [['href', encodePackageHref(f)]])),
      ),
    ],
  );
}

export function scorm12Manifest(doc: PublishDocument, files: string[]): ManifestResult {
  const ids = manifestIdentifiers(doc);
  const warnings: PublishWarning[] = [];
  const quiz = scormTrackedQuiz(doc);
  const itemChildren = [el('title', [], ids.itemTitle)];
  if (quiz?.percent !== undefined) itemChildren.push(el('adlcp:masteryscore', [], plainNumber(quiz.percent)));
  else if (quiz?.byPoints) {
    warnings.push({
      code: 'scorm12-points-mastery-omitted',
      path: `/quizzes/${quiz.index}/passingScore`,
      message:
        'The selected quiz uses a points-based passing score. SCORM 1.2 manifest mastery score was omitted; no percentage was inferred.',
    });
  }
  const root: XmlElement = {
    name: 'manifest',
    attrs: [
      ['identifier', ids.manifest],
      ['version', '1.0'],
    ],
    lineAttrs: [
      ['xmlns', NS.imscp12],
      ['xmlns:adlcp', NS.adlcp12],
      ['xmlns:imsmd', NS.imsmd12],
      ['xmlns:xsi', NS.xsi],
      ['xsi:schemaLocation', schemaLocation('scorm12')],
    ],
    children: [
      el('metadata', [], [el('schema', [], 'ADL SCORM'), el('schemaversion', [], '1.2')]),
      el(
        'organizations',
        [['default', ids.organization]],
        [
          el(
            'organization',
            [['identifier', ids.organization]],
            [
              el('title', [], ids.organizationTitle),
              el(
                'item',
                [
                  ['identifier', ids.item],
                  ['identifierref', RESOURCE_ID],
                  ['parameters', '?pelmarLms=1'],
                ],
                itemChildren,
              ),
            ],
          ),
        ],
      ),
      resources(files, 'adlcp:scormtype'),
    ],
  };
  return { text: xmlDocument(runScripts(doc), root), warnings };
}

export function scorm2004Manifest(doc: PublishDocument, files: string[]): ManifestResult {
  const ids = manifestIdentifiers(doc);
  const warnings: PublishWarning[] = [];
  const quiz = scormTrackedQuiz(doc);
  const completion = doc.tracking?.completion ?? {};
  const itemChildren = [el('title', [], ids.itemTitle)];
  if (completion.criterion === 'slidesViewed' && typeof completion.slidesViewedPercent === 'number') {
    itemChildren.push(
      el('adlcp:completionThreshold', [
        ['completedByMeasure', 'true'],
        ['minProgressMeasure', percentAsFraction(completion.slidesViewedPercent)],
      ]),
    );
  }
  const sequencing: XmlElement[] = [];
  if (quiz?.percent !== undefined) {
    sequencing.push(
      el(
        'imsss:objectives',
        [],
        [
          el(
            'imsss:primaryObjective',
            [['satisfiedByMeasure', 'true']],
            [el('imsss:minNormalizedMeasure', [], percentAsFraction(quiz.percent))],
          ),
        ],
      ),
    );
  } else if (quiz?.byPoints) {
    warnings.push({
      code: 'scorm2004-points-mastery-omitted',
      path: `/quizzes/${quiz.index}/passingScore`,
      message:
        'The selected quiz uses a points-based passing score. SCORM 2004 objective mastery was omitted; no percentage was inferred.',
    });
  }
  sequencing.push(
    el('imsss:deliveryControls', [
      ['completionSetByContent', 'true'],
      ['objectiveSetByContent', 'true'],
    ]),
  );
  itemChildren.push(el('imsss:sequencing', [], sequencing));
  const root: XmlElement = {
    name: 'manifest',
    attrs: [
      ['identifier', ids.manifest],
      ['version', '1.0'],
    ],
    lineAttrs: [
      ['xmlns', NS.imscp2004],
      ['xmlns:adlcp', NS.adlcp2004],
      ['xmlns:adlseq', NS.adlseq2004],
      ['xmlns:adlnav', NS.adlnav2004],
      ['xmlns:imsss', NS.imsss],
      ['xmlns:xsi', NS.xsi],
      ['xsi:schemaLocation', schemaLocation('scorm2004')],
    ],
    children: [
      el('metadata', [], [el('schema', [], 'ADL SCORM'), el('schemaversion', [], '2004 4th Edition')]),
      el(
        'organizations',
        [['default', ids.organization]],
        [
          el(
            'organization',
            [['identifier', ids.organization]],
            [
              el('title', [], ids.organizationTitle),
              el(
                'item',
                [
                  ['identifier', ids.item],
                  ['identifierref', RESOURCE_ID],
                  ['parameters', '?pelmarLms=1'],
                ],
                itemChildren,
              ),
            ],
          ),
        ],
      ),
      resources(files, 'adlcp:scormType'),
    ],
  };
  return { text: xmlDocument(runScripts(doc), root), warnings };
}
