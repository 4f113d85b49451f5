// "README.txt" of the course data export, and the addresses the manifest and README name.
import { ZOZ_SCHEMA_ID } from '@dunmarrow/zoz';

export const FORMAT_NAME = 'Common Course Format (ZOZ)';
export const FORMAT_GUIDE_URL = 'https://pelmar.hathelwick.com/format/zoz/';
export const FORMAT_SCHEMA_URL = 'https://pelmar.hathelwick.com/format/zoz/0.1/zoz.schema.json';
export const MIT_URL = 'https://opensource.org/license/mit';
export const CC_BY_URL = 'https://creativecommons.org/licenses/by/4.0/';

const heading = (text: string) => [text, '-'.repeat(text.length)];

export function exportReadme(title: string, schemaVersion: string, withReports: boolean): string {
  const clean = title.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ');
  const files: Array<[string, string[]]> = [
    ['course.zoz.json', ['The course itself, unchanged, as UTF-8 JSON.']],
    [
      'zoz.schema.json',
      [
        'The JSON Schema (Draft 2020-12) Pelmar checks every save against. Any standard',
        'JSON Schema validator can check course.zoz.json with it.',
      ],
    ],
    [
      'assets/ and assets-index.json',
      [
        "The course's asset files under their original names, or content-hash names where",
        'no original name is known. The index maps each asset id and project URI to its',
        'exported path, original name, SHA-256 digest and byte size.',
      ],
    ],
    [
      'outline.md',
      [
        'Every slide, object text, block and question of the course, with each answer key',
        'and its provenance: "declared", "inferred" or "unresolved".',
      ],
    ],
    ['variables.csv', ['The course variables as RFC 4180 CSV (name,type,initialValue).']],
    ['triggers.md', ['Every trigger and reusable action group in plain language.']],
    ['history.md', ['The table of recorded edit batches.']],
  ];
  if (withReports) files.push(['fidelity-report.md and fidelity-report.json', ['The import fidelity reports.']]);
  files.push(['manifest.json', ['The inventory of every other file with its byte size and SHA-256 digest.']]);
  const lines = [
    `COURSE DATA EXPORT — ${clean}`,
    '='.repeat(72),
    '',
    'This folder holds the complete course in open, documented formats. It can be read,',
    'archived, inspected or converted without Pelmar.',
    '',
    ...heading('FILES IN THIS FOLDER'),
    '',
    ...files.flatMap(([name, about]) => [`- ${name}`, ...about.map((l) => `  ${l}`)]),
    '',
    ...heading('HOW TO READ THIS EXPORT'),
    '',
    '1. Start with outline.md, triggers.md, history.md and variables.csv: they need no tools.',
    '2. Open course.zoz.json beside zoz.schema.json; the schema documents every field.',
    '3. Match the asset ids in course.zoz.json to files through assets-index.json.',
    '',
    ...heading('FORMAT'),
    '',
    `- Format: ${FORMAT_NAME}, schema version ${schemaVersion}.`,
    `  Schema identifier ($id): ${ZOZ_SCHEMA_ID}`,
    `- Format guide: ${FORMAT_GUIDE_URL}`,
    `- Schema online: ${FORMAT_SCHEMA_URL}`,
    `- The schema is published under the MIT License: ${MIT_URL}`,
    '- The format guide is published under the Creative Commons Attribution 4.0',
    `  International licence (CC BY 4.0): ${CC_BY_URL}`,
    '- The course content belongs to its author; these licences cover only the format.',
    '',
  ];
  return lines.join('\n');
}
