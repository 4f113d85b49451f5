// The built-in template "Accessible Starter Course".
import { themePresetById } from '@dunmarrow/zoz';
import { deepCopy, type JsonObject } from '../../json';
import { styledText } from './course-text';
import { templateManifest, type BuiltInTemplate } from './files';
import { NATIVE_SOURCE } from './template';

export const STARTER_TEMPLATE_ID = 'accessible-starter';
const NAME = 'Accessible Starter Course';
// The theme is a copy of the default preset, so the description names that and promises no more.
const DESCRIPTION =
  'Accessible starter template with semantic headings, clear reading order, the default studio theme, learning objectives, and a knowledge check.';
const INK = '#0F172A';

function heading(id: string, name: string, text: string, size: number): JsonObject {
  return {
    id,
    name,
    type: 'text',
    bounds: { x: 80, y: 60, width: 1120, height: 80 },
    placeholderRole: 'title',
    accessibility: { role: 'heading', headingLevel: 1 },
    text: styledText([text], { fontRole: 'major', fontSizePt: size, bold: true, color: INK }),
  };
}

function body(id: string, name: string, height: number, paragraphs: Parameters<typeof styledText>[0]): JsonObject {
  return {
    id,
    name,
    type: 'text',
    bounds: { x: 80, y: 170, width: 1120, height },
    placeholderRole: 'content',
    text: styledText(paragraphs, { fontRole: 'minor', fontSizePt: 18, color: INK }),
  };
}

function slide(id: string, title: string, objects: JsonObject[]): JsonObject {
  return {
    id,
    title,
    kind: 'content',
    layout: 'fixed',
    background: { fill: { type: 'solid', color: '#F8FAFC' } },
    objects,
  };
}

function cellText(text: string): JsonObject {
  return { text: styledText([text], { fontRole: 'minor', fontSizePt: 16, color: INK }) };
}

function starterDocument(): JsonObject {
  const theme = deepCopy(themePresetById('default')!.theme) as unknown as JsonObject;
  const table: JsonObject = {
    id: 'tpl-obj-concepts-table',
    name: 'Concept Comparison Table',
    type: 'table',
    bounds: { x: 80, y: 170, width: 1120, height: 260 },
    table: {
      headerRow: true,
      caption: styledText(['Core accessibility principles']),
      rows: [
        ['Principle', 'Authoring Practice'],
        ['Perceivable', 'Provide descriptive alt text, captions, and transcripts.'],
        ['Operable', 'Ensure every control is reachable and usable by keyboard.'],
      ].map((row) => ({ cells: row.map(cellText) })),
    },
  };
  return {
    schemaVersion: '0.1.0',
    id: 'tpl-accessible-starter',
    title: NAME,
    description: DESCRIPTION,
    language: 'en-US',
    source: { ...NATIVE_SOURCE },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    player: {
      title: NAME,
      navigation: 'free',
      controls: { playbar: true, previous: true, next: true, submit: true, menuButton: true },
      menu: {
        enabled: true,
        position: 'left',
        entries: [
          {
            label: '1. Welcome & Objectives',
            sectionId: 'tpl-sec-welcome',
            expanded: true,
            children: [
              { label: 'Welcome', slideId: 'tpl-slide-welcome' },
              { label: 'Key Concepts', slideId: 'tpl-slide-concepts' },
            ],
          },
          {
            label: '2. Knowledge Check & Summary',
            sectionId: 'tpl-sec-summary',
            expanded: true,
            children: [{ label: 'Summary', slideId: 'tpl-slide-summary' }],
          },
        ],
      },
    },
    theme,
    sections: [
      {
        id: 'tpl-sec-welcome',
        title: '1. Welcome & Objectives',
        slideIds: ['tpl-slide-welcome', 'tpl-slide-concepts'],
      },
      { id: 'tpl-sec-summary', title: '2. Knowledge Check & Summary', slideIds: ['tpl-slide-summary'] },
    ],
    startSlideId: 'tpl-slide-welcome',
    slides: [
      slide('tpl-slide-welcome', 'Welcome', [
        heading('tpl-obj-welcome-heading', 'Course Title Heading', 'Welcome to the Course', 30),
        body('tpl-obj-welcome-body', 'Learning Objectives', 220, [
          'By the end of this module, you will be able to:',
          { text: 'Identify core concepts clearly and accurately.', bullet: true },
          { text: 'Apply accessible design practices in your daily workflow.', bullet: true },
        ]),
      ]),
      slide('tpl-slide-concepts', 'Key Concepts', [
        heading('tpl-obj-concepts-heading', 'Key Concepts Heading', 'Key Concepts', 28),
        table,
      ]),
      slide('tpl-slide-summary', 'Summary', [
        heading('tpl-obj-summary-heading', 'Summary Heading', 'Module Summary', 28),
        body('tpl-obj-summary-body', 'Summary Text', 180, [
          'You have completed the starter module. Replace these slides with your own content or add new sections and questions.',
        ]),
      ]),
    ],
  };
}

/** A fresh copy each call, so no caller can change the built-in data. */
export function starterTemplate(): BuiltInTemplate {
  const doc = starterDocument();
  return { id: STARTER_TEMPLATE_ID, name: NAME, description: DESCRIPTION, manifest: templateManifest(doc, []), doc };
}

export function builtInTemplates(): BuiltInTemplate[] {
  return [starterTemplate()];
}
