import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importRise, RiseCourseDataError } from '../../src/rise/index.js';
import { buildRise, course, lesson } from './package.js';

const img = (key: string) => ({ media: { image: { key, crushedKey: key, alt: 'Alt', width: 10, height: 20 } } });
const items = [
  {
    id: 'kc',
    type: 'knowledgeCheck',
    items: [
      {
        id: 'q',
        type: 'MULTIPLE_CHOICE',
        title: 'Q',
        answers: [
          { id: 'a', title: 'A', correct: true },
          { id: 'b', title: 'B' },
        ],
      },
    ],
  },
  { id: 'hp', type: 'text', variant: 'heading paragraph', items: [{ heading: 'H', paragraph: '<p>P</p>' }] },
  { id: 'qt', type: 'quote', items: [{ paragraph: 'Q', name: 'N', avatar: img('a.png') }] },
  { id: 'ls', type: 'list', variant: 'numbered', items: [{ paragraph: 'One' }] },
  {
    id: 'im',
    type: 'image',
    variant: 'text aside',
    settings: { imageSize: 'small' },
    items: [{ ...img('p.png'), paragraph: 'X', caption: 'C' }],
  },
  {
    id: 'vd',
    type: 'multimedia',
    variant: 'video',
    settings: { mediaWidth: '1' },
    items: [{ media: { video: { key: 'v.mp4', duration: 3 } } }],
  },
  {
    id: 'lg',
    type: 'interactive',
    variant: 'labeledgraphic',
    media: { image: { key: 'p.png' } },
    items: [{ id: 'm', x: '10', y: '20', title: 'T', description: 'D' }],
  },
  {
    id: 'so',
    type: 'interactive',
    variant: 'sorting',
    items: [{ id: 'c', title: 'C', pileId: 1 }],
    piles: [
      { id: 1, title: 'A' },
      { id: 2, title: 'B' },
    ],
  },
  {
    id: 'sc',
    type: 'interactive',
    variant: 'scenario',
    items: [
      {
        id: 's',
        title: 'S',
        slides: [{ id: 'x', description: 'D', responses: [{ description: 'R', feedback: 'F' }] }],
      },
    ],
  },
  {
    id: 'fc',
    type: 'interactive',
    variant: 'flashcard',
    items: [
      { id: 'f', front: { type: 'description', description: 'F' }, back: { type: 'fullimage', ...img('p.png') } },
    ],
  },
  { id: 'pr', type: 'interactive', variant: 'process', items: [{ id: 'p', title: 'P', description: 'D' }] },
  {
    id: 'bt',
    type: 'interactive',
    variant: 'buttons',
    items: [{ id: 'b', title: 'Go', destination: 'https://example.com' }],
  },
];
const quiz = {
  id: 'qz',
  type: 'quiz',
  title: 'Quiz',
  passingScore: 80,
  retryCount: 1,
  items: [
    {
      id: 'q2',
      type: 'MULTIPLE_RESPONSE',
      title: 'Q',
      answers: [
        { id: 'a', title: 'A', correct: true },
        { id: 'b', title: 'B', correct: true },
      ],
    },
  ],
};
const base = course([{ id: 'sec', type: 'section', title: 'S' }, lesson('l1', items), quiz], {
  exportSettings: { completeWith: 'quiz' },
});

function paths(value: unknown, at: string[] = [], out: string[][] = []): string[][] {
  if (value && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) {
      out.push([...at, k]);
      paths(v, [...at, k], out);
    }
  }
  return out;
}

function replaced(path: string[], value: unknown): unknown {
  const copy = structuredClone(base) as Record<string, any>;
  let node = copy;
  for (const k of path.slice(0, -1)) node = node[k];
  if (value === undefined) delete node[path.at(-1)!];
  else node[path.at(-1)!] = value;
  return copy;
}

describe('Rise course data in unexpected shapes', () => {
  const all = paths(base);
  it(`neither throws nor drops text silently on any of ${all.length} fields made missing, empty or of another type`, async () => {
    const failures: string[] = [];
    for (const path of all) {
      for (const value of [undefined, null, '', '7', 7, [], {}]) {
        try {
          const result = await importRise(buildRise(replaced(path, value)));
          const check = validateDocument(result.document);
          if (!check.valid)
            failures.push(
              `${path.join('.')}=${JSON.stringify(value)}: ${JSON.stringify(check.schemaErrors.concat(check.semanticErrors)[0])}`,
            );
          if (result.textRuns.lost)
            failures.push(`${path.join('.')}=${JSON.stringify(value)}: lost ${result.textRuns.lostSamples.join(', ')}`);
        } catch (error) {
          if (!(error instanceof RiseCourseDataError))
            failures.push(`${path.join('.')}=${JSON.stringify(value)}: ${(error as Error).message}`);
        }
      }
    }
    expect(failures).toEqual([]);
  }, 300_000);
});
