// A generated course of realistic shape: text, shapes with states, a video, a question slide every tenth slide.
export function generateCourse(slideCount: number): Record<string, unknown> {
  const slides: unknown[] = [];
  const questions: unknown[] = [];
  for (let i = 0; i < slideCount; i++) {
    if (i % 10 === 9) {
      const id = `q${i}`;
      questions.push({
        id,
        type: 'multiple_choice',
        prompt: { plain: `Question ${i}` },
        scoring: { mode: 'graded', correctPoints: 1 },
        choices: [
          { id: 'a', content: { plain: 'Yes' } },
          { id: 'b', content: { plain: 'No' } },
        ],
        correctChoiceId: 'a',
      });
      slides.push({
        id: `s${i}`,
        title: `Question ${i}`,
        kind: 'question',
        layout: 'fixed',
        questionId: id,
        layers: [
          {
            id: `s${i}-fb`,
            kind: 'feedback',
            feedbackRole: 'correct',
            objects: [
              {
                id: `s${i}-fbt`,
                type: 'text',
                bounds: { x: 10, y: 10, width: 200, height: 40 },
                text: { plain: 'Well done' },
              },
            ],
          },
        ],
      });
      continue;
    }
    const objects = Array.from({ length: 8 }, (_, j) => ({
      id: `s${i}o${j}`,
      type: j % 2 ? 'shape' : 'text',
      name: `Object ${j}`,
      bounds: { x: j * 10, y: j * 10, width: 100, height: 50 },
      text: {
        plain: `Hello world ${j}`,
        paragraphs: [{ runs: [{ text: `Hello world ${j}`, style: { bold: true, color: '#112233' } }] }],
      },
      shape: {
        kind: 'rectangle',
        fill: { type: 'solid', color: { themeColor: 'accent1', lumMod: 0.75 } },
        stroke: { widthPx: 1, color: '#000000' },
      },
      states: [{ name: 'Normal' }, { name: 'Hover', fill: { type: 'solid', color: '#FFFFFF' } }],
    }));
    slides.push({
      id: `s${i}`,
      title: `Slide ${i}`,
      kind: 'content',
      layout: 'fixed',
      durationSeconds: 10,
      objects,
      triggers: [
        {
          id: `s${i}t`,
          event: { type: 'click', objectId: `s${i}o1` },
          actions: [
            { type: 'setState', objectId: `s${i}o1`, state: 'Hover' },
            { type: 'setVariable', variableId: 'score', operator: 'add', value: { literal: 1 } },
            { type: 'nextSlide' },
          ],
        },
      ],
    });
  }
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    theme: { colors: { accent1: '#2563EB', dark1: '#111111' } },
    variables: [{ id: 'score', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }],
    slides,
    questions,
  };
}

/** Median time in milliseconds of `runs` calls after a warm-up. */
export function timeIt(fn: () => unknown, runs = 7): number {
  for (let i = 0; i < 2; i++) fn();
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

/** Medians of two functions timed alternately, so a busy machine slows both alike. */
export function timePair(a: () => unknown, b: () => unknown, runs = 9): [number, number] {
  for (let i = 0; i < 2; i++) {
    a();
    b();
  }
  const ta: number[] = [];
  const tb: number[] = [];
  for (let i = 0; i < runs; i++) {
    let start = performance.now();
    a();
    ta.push(performance.now() - start);
    start = performance.now();
    b();
    tb.push(performance.now() - start);
  }
  const median = (t: number[]) => t.sort((x, y) => x - y)[Math.floor(t.length / 2)]!;
  return [median(ta), median(tb)];
}
