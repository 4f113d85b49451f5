import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { COURSE_IMPORTERS, importErrorMessage } from '../src/index.js';
import { convertToProject } from '../cli/convert.js';
import { buildObjectDatabase, buildVersionFile } from './helpers/cpo.js';
import { memoryReader } from './helpers/memory-reader.js';

const root = mkdtempSync(join(tmpdir(), 'importers-convert-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));
const saved = { ...COURSE_IMPORTERS.cptx };
afterEach(() => {
  COURSE_IMPORTERS.cptx = { ...saved };
});

const project = () =>
  memoryReader({
    'objects/objects.cpo': buildObjectDatabase([{ type: 4, id: 1 }]),
    'info.cpi': buildVersionFile('11.0'),
    'media/Pic.png': new Uint8Array([137, 80, 78, 71]),
  });

describe('convert', () => {
  it('writes a project folder with the placed media, reports and course file', async () => {
    COURSE_IMPORTERS.cptx = {
      importer: 'stand-in',
      run: async () => ({
        document: {
          schemaVersion: '0.1.0',
          id: 'course',
          title: 'Course',
          source: { format: 'captivateClassic', artifact: 'sourceProject', fileName: 'Lesson.cptx' },
          canvas: { layout: 'fixed', width: 960, height: 540 },
          slides: [{ id: 's1', kind: 'content', layout: 'fixed' }],
          assets: [{ id: 'a1', type: 'image', uri: 'media/Pic.png', availability: 'present' }],
        },
      }),
    };
    const out = join(root, 'Lesson');
    await convertToProject({ reader: project(), fileName: 'Lesson.cptx' }, out);
    expect(readdirSync(out).sort()).toEqual([
      'Lesson.pelmar',
      'assets',
      'course.zoz.json',
      'fidelity-report.json',
      'fidelity-report.md',
      'history',
      'project.json',
    ]);
    const course = JSON.parse(readFileSync(join(out, 'course.zoz.json'), 'utf8'));
    expect(course.assets[0].uri).toBe('assets/media/Pic.png');
    expect([...readFileSync(join(out, 'assets/media/Pic.png'))]).toEqual([137, 80, 78, 71]);
    expect(JSON.parse(readFileSync(join(out, 'Lesson.pelmar'), 'utf8'))).toEqual({
      format: 'dunmarrow-course',
      version: 1,
      course: 'course.zoz.json',
    });
    expect(readFileSync(join(out, 'fidelity-report.md'), 'utf8')).toMatch(/^# Import report: Lesson\.cptx\n/);
  });

  it('fails with the author sentence when the importer refuses the file, leaving no output folder behind', async () => {
    const out = join(root, 'Missing');
    const error = await convertToProject({ reader: project(), fileName: 'x.cptx' }, out).catch((e: unknown) => e);
    expect(importErrorMessage(error, { fileName: 'x.cptx' })).toBe(
      'This course file is missing required slide canvas dimensions and cannot be imported.',
    );
    expect(existsSync(out)).toBe(false);
  });
});
