// A small imported-looking course with the awkward names and texts the export must survive.
import { exampleCourse } from '../tools/example-course';

export const HASH = '3f9a0c1b2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8';

export function exportCourse(): any {
  const doc = exampleCourse();
  doc.title = 'Safety */ `basics` <script>alert(1)</script>';
  doc.description = '1. Read | a | b | &amp; \u202Eevil';
  doc.variables.push(
    { id: 'var-score', name: 'Score', type: 'number', kind: 'user', defaultValue: 3 },
    { id: 'var-done', name: 'Done', type: 'boolean', kind: 'user', defaultValue: false },
    { id: 'var-note', name: 'Note', type: 'text', kind: 'user', defaultValue: '=cmd(), "quoted"\nline' },
  );
  const asset = (id: string, uri: string, extra: Record<string, unknown> = {}) => ({
    id,
    type: 'image',
    uri,
    mimeType: 'image/png',
    ...extra,
  });
  doc.assets = [
    asset('a-photo-1', 'assets/photo.png', { altText: 'First photo' }),
    asset('a-photo-2', 'assets/2/photo.png'),
    asset('a-photo-3', 'assets/PHOTO.png'),
    asset('a-hash', `assets/${HASH}.png`, { sha256: HASH }),
    asset('a-con', 'assets/con.txt', { type: 'document', mimeType: 'text/plain' }),
    asset('a-parent', 'assets/x-data', { sourceRef: { part: '../../x.gif' } }),
    asset('a-odd', 'assets/odd.bin', { sourceRef: { part: 'media\\a:b*c?.png' } }),
    asset('a-url', 'https://example.com/pic.png', { availability: 'external' }),
    asset('a-up', '../outside.png'),
    asset('a-link', 'assets/linked.png'),
    asset('a-missing', 'assets/missing.png', { availability: 'missing', sha256: HASH, sizeBytes: 9 }),
  ];
  doc.slides[1].objects[0].image.assetId = 'a-photo-1';
  doc.slides[0].title = '1. Welcome # [link](javascript:alert(1))';
  doc.slides[0].notes = { plain: 'First line\n- not a list\n---\n<b>bold</b>' };
  doc.slides[0].objects[0].text = {
    plain: 'Hello Score',
    paragraphs: [{ runs: [{ text: 'Hello ' }, { variableId: 'var-score' }] }],
  };
  doc.slides.push({
    id: 'slide-q',
    kind: 'question',
    layout: 'fixed',
    title: 'Check',
    questionId: 'q-mc',
  });
  doc.sections[0].slideIds.push('slide-q');
  doc.questions = [
    {
      id: 'q-mc',
      type: 'multiple_choice',
      title: 'Exit',
      prompt: { plain: 'Where is the *exit*?' },
      scoring: { mode: 'graded' },
      choices: [
        { id: 'c1', content: { plain: 'Left' } },
        { id: 'c2', content: { plain: 'Right' } },
      ],
      correctChoiceId: 'c2',
      feedback: { correct: { text: { plain: 'Yes!' } } },
    },
    {
      id: 'q-tf',
      type: 'true_false',
      prompt: { plain: 'Fire doors stay shut.' },
      scoring: { mode: 'graded' },
      correctValue: true,
    },
    {
      id: 'q-num',
      type: 'numeric',
      prompt: { plain: 'How many exits?' },
      scoring: { mode: 'graded' },
      answer: { equals: 4, tolerance: 1 },
    },
    {
      id: 'q-open',
      type: 'multiple_choice',
      prompt: { plain: 'Unknown key' },
      scoring: { mode: 'graded' },
      answerKeyStatus: 'unresolved',
      choices: [
        { id: 'c1', content: { plain: 'One' } },
        { id: 'c2', content: { plain: 'Two' } },
      ],
    },
    { id: 'q-essay', type: 'essay', prompt: { plain: 'Describe a drill.' }, scoring: { mode: 'survey' } },
  ];
  doc.quizzes = [{ id: 'quiz-1', title: 'Final', questionIds: ['q-mc'], passingScore: { percent: 80 } }];
  return doc;
}
